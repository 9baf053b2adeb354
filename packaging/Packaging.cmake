# The Debian package (cpack -G DEB in the build folder; scripts/package does it all).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvix-backup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarvix Backup <suporte@tarvix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Scheduled backups of a shop's MySQL/MariaDB database as SQL scripts")
set(CPACK_PACKAGE_DESCRIPTION
    "Waits in the notification area and, at up to four times of day, writes the rows of every table of the shop's database as one SQL data script per table into a new time-stamped folder. Includes tarvix-dump for the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# Shared libraries are found by dpkg-shlibdeps; Qt's translations are data, which it cannot see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
include(CPack)
