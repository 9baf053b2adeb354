; The Windows installer (makensis; packaging/windows/CMakeLists.txt passes the defines):
;   VERSION        the project's version, 1.2.3
;   OUTFILE        the installer to write
;   BACKUP_EXE DUMP_EXE RESTORE_EXE BINLOG_EXE   the programs it installs
;   ADMIN_INI_EXAMPLE                            the commented example of Admin.ini
; Per machine (an administrator; Program Files, the all-users Start menu and Startup folder,
; the example in %PROGRAMDATA%\Tarvix) or per user (/CurrentUser or the choice page; the user's
; own programs folder, Start menu and Startup folder, the example in %APPDATA%\Tarvix): the two
; places the program looks for Admin.ini after its own folder.
; The installer never writes an Admin.ini and the uninstaller removes only the files it named,
; so the operator's Admin.ini and backup folders outlive both.

Unicode true
; The programs are 64-bit only; a 64-bit installer sees Program Files and the registry as they do.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "Tarvix Backup"
!define PUBLISHER "Tarvix"
!define UNINSTALLER "desinstalar.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvix Backup"
!define SETTINGS_KEY "Software\Tarvix\Tarvix Backup"
!define SHORTCUT "Tarvix Backup.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "${PUBLISHER}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; An upgrade finds the earlier installation's mode and folder here.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "Pasta"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "Pasta"
!define MULTIUSER_INIT_TEXT_ADMINREQUIRED "O $(^Name) precisa de privilégios de administrador."
!define MULTIUSER_INIT_TEXT_POWERREQUIRED "O $(^Name) precisa de privilégios de administrador."
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "Sua conta não tem privilégios para instalar o $(^Name) para todos os usuários deste computador."
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Var AdminIniExample

!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; A fresh installation has no Admin.ini yet: the program would only say so.
!define MUI_FINISHPAGE_TITLE_3LINES
!define MUI_FINISHPAGE_TEXT "O $(^Name) foi instalado e vai começar sozinho quando você entrar no Windows.$\r$\n$\r$\nAntes do primeiro uso, copie o exemplo$\r$\n$AdminIniExample$\r$\ncom o nome Admin.ini para a mesma pasta e ajuste o servidor, o banco e os horários."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"


; A running copy holds its executable: replacing or deleting it would fail half-way.
!macro WaitUntilClosed UN
  Function ${UN}WaitUntilClosed
    retry:
    ${If} ${FileExists} "$INSTDIR\tarvix-backup.exe"
      ClearErrors
      FileOpen $0 "$INSTDIR\tarvix-backup.exe" a
      ${If} ${Errors}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
          "O $(^Name) está aberto. Feche-o (botão Sair da janela do programa) e clique em Repetir." \
          /SD IDCANCEL IDRETRY retry
        Abort "O $(^Name) está aberto."
      ${EndIf}
      FileClose $0
    ${EndIf}
  FunctionEnd
!macroend
!insertmacro WaitUntilClosed ""
!insertmacro WaitUntilClosed "un."

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Tarvix Backup"
  Call WaitUntilClosed
  SetOutPath "$INSTDIR"
  File "/oname=tarvix-backup.exe" "${BACKUP_EXE}"
  File "/oname=tarvix-dump.exe" "${DUMP_EXE}"
  File "/oname=tarvix-restore.exe" "${RESTORE_EXE}"
  File "/oname=tarvix-binlog.exe" "${BINLOG_EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; $APPDATA is %PROGRAMDATA% for all users and the user's roaming folder for one.
  CreateDirectory "$APPDATA\Tarvix"
  SetOutPath "$APPDATA\Tarvix"
  File "/oname=Admin.ini.example" "${ADMIN_INI_EXAMPLE}"
  StrCpy $AdminIniExample "$APPDATA\Tarvix\Admin.ini.example"

  ; The shortcuts start in the program's folder.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\tarvix-backup.exe" "" "$INSTDIR\tarvix-backup.exe" 0 \
    SW_SHOWNORMAL "" "Cópias de segurança programadas do banco da loja"
  ; --autostart ends at once for a user without an Admin.ini.
  CreateDirectory "$SMSTARTUP"
  CreateShortcut "$SMSTARTUP\${SHORTCUT}" "$INSTDIR\tarvix-backup.exe" "--autostart" "$INSTDIR\tarvix-backup.exe" 0

  ; SHCTX: HKLM for all users, HKCU for one.
  WriteRegStr SHCTX "${SETTINGS_KEY}" "Pasta" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvix-backup.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    "$\"$INSTDIR\${UNINSTALLER}$\" /$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    "$\"$INSTDIR\${UNINSTALLER}$\" /$MultiUser.InstallMode /S"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Only what the installer wrote, by name, and folders only when empty: an Admin.ini or a backup
; folder the operator put beside them stays, and so do the folders holding them.
Section "Uninstall"
  Call un.WaitUntilClosed
  Delete "$SMSTARTUP\${SHORTCUT}"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$INSTDIR\tarvix-backup.exe"
  Delete "$INSTDIR\tarvix-dump.exe"
  Delete "$INSTDIR\tarvix-restore.exe"
  Delete "$INSTDIR\tarvix-binlog.exe"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$APPDATA\Tarvix\Admin.ini.example"
  RMDir "$APPDATA\Tarvix"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${SETTINGS_KEY}"
  DeleteRegKey /ifempty SHCTX "Software\Tarvix"
SectionEnd
