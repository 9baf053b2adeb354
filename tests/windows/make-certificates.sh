#!/usr/bin/env bash
# Throw-away certificates for the Windows build's certificate check, made with the openssl tool
# into FOLDER: a root CA and an intermediate it signs, another CA that signed nothing, and
# server certificates: for 127.0.0.1 (IP entry), for localhost (DNS entry), for localhost by its
# common name alone, one that expired, and one signed by the intermediate.
#   make-certificates.sh FOLDER
# RSA keys: wine 8's check of an ECDSA signature fails when an integer of the signature is
# shorter than the curve's size (about one signature in a hundred), which would fail cases at random.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
quiet() { "$@" > /dev/null 2>&1 || { echo "make-certificates: failed: $*" >&2; "$@"; exit 1; }; }

ca() {  # NAME SUBJECT [ISSUER]: a CA key and certificate, self-signed or signed by ISSUER
  quiet openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -subj "/CN=$2" -out "$1.csr"
  printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > "$1.ext"
  if [ -z "${3:-}" ]; then
    quiet openssl x509 -req -in "$1.csr" -signkey "$1.key" -days 30 -extfile "$1.ext" -out "$1.pem"
  else
    quiet openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 30 -extfile "$1.ext" -out "$1.pem"
  fi
}
ca root "Test root CA"
ca other "Test CA that signed nothing"
ca intermediate "Test intermediate CA" root

# An openssl ca set-up, for the one certificate whose dates lie in the past.
mkdir -p ca-db
: > ca-db/index.txt
echo 1000 > ca-db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = ca-db/index.txt
serial = ca-db/serial
new_certs_dir = ca-db
default_md = sha256
policy = any
copy_extensions = none
[any]
commonName = supplied
CNF

server() {  # NAME SUBJECT-CN EXTENSIONS ISSUER [expired]
  quiet openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -subj "/CN=$2" -out "$1.csr"
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n%s' "$3" > "$1.ext"
  if [ -n "${5:-}" ]; then
    quiet openssl ca -batch -config ca.cnf -cert "$4.pem" -keyfile "$4.key" -in "$1.csr" -extfile "$1.ext" \
      -startdate 20200101000000Z -enddate 20200201000000Z -out "$1.pem" -notext
  else
    quiet openssl x509 -req -in "$1.csr" -CA "$4.pem" -CAkey "$4.key" -CAcreateserial -days 30 -extfile "$1.ext" -out "$1.pem"
  fi
}
server address 127.0.0.1 'subjectAltName=IP:127.0.0.1' root
server name localhost 'subjectAltName=DNS:localhost' root
server common-name-only localhost '' root
server expired 127.0.0.1 'subjectAltName=IP:127.0.0.1' root expired
server by-intermediate 127.0.0.1 'subjectAltName=IP:127.0.0.1' intermediate
cat intermediate.pem root.pem > root-and-intermediate.pem
