#!/usr/bin/env bash
# fuzz_signed_cades.sh OUTDIR: CAdES messages made by `openssl cms -sign
# -cades` under the fuzzer's fixed root (its key and the policy's stored hash
# are read from fuzz_signed_cades.cpp, the policy OID repeats the one written
# there; certificates valid 2024-01-01 to 2034-01-01, the fuzzer checks on
# 2024-07-15), and the public samples of tests/vectors/cades:
#   bes.der           attached, signing-certificate v2, valid path
#   bes-detached.der  without the content (no content to verify)
#   bes-chain.der     carrying the root too, SHA-384
#   bes-v1.der        SHA-1: the signing-certificate attribute of version 1
#   two.der           two signers
#   epes.der          bes.der re-signed with a policy identifier naming the
#                     fixed policy: passes the policy's rules
#   epes-mime.der     the same with a MIME type
#   epes-other.der    naming another policy (OID mismatch)
set -euo pipefail
mkdir -p "$1"
out=$(cd "$1" && pwd)  # the work below happens in another folder
here=$(cd "$(dirname "$0")" && pwd)
source=$here/../fuzz_signed_cades.cpp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/../../tests/vectors/cades/"*.pkcs7 "$out/"

awk '/^-----BEGIN PRIVATE KEY-----$/,/^-----END PRIVATE KEY-----$/' "$source" >"$work/root.key"
policy_hex=$(sed -n '/kPolicyHex\[\] =/,/;/p' "$source" | grep -o '"[0-9a-f]*"' | tr -d '"\n')
policy_hash=${policy_hex: -64}  # the stored hash closes the document

cd "$work"
cat >ca.cnf <<'CNF'
[ca]
default_ca = seed
[seed]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any_name
[any_name]
organizationName = optional
commonName = supplied
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[signer_ext]
keyUsage = critical,digitalSignature,nonRepudiation
authorityKeyIdentifier = keyid
CNF
: >index.txt
echo 1000 >serial
# Only the root's name and key matter: the fuzzer makes its own certificate
# of them, whose key identifier is the same hash of the key.
openssl req -new -key root.key -subj "/O=Tessera Test/CN=Fuzz CAdES Root" -out root.csr 2>/dev/null
openssl ca -batch -config ca.cnf -selfsign -keyfile root.key -in root.csr -notext \
    -startdate 20200101000000Z -enddate 20400101000000Z -extensions ca_ext -out root.pem 2>/dev/null
for name in signer other; do
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$name.key" \
        -subj "/O=Tessera Test/CN=Fuzz CAdES ${name^}" -out "$name.csr" 2>/dev/null
    openssl ca -batch -config ca.cnf -cert root.pem -keyfile root.key -in "$name.csr" -notext \
        -startdate 20240101000000Z -enddate 20340101000000Z -extensions signer_ext \
        -out "$name.pem" 2>/dev/null
done
printf 'seed content' >data

sign() {  # NAME signer-args...
    local name=$1
    shift
    openssl cms -sign -cades -binary -in data -outform DER -out "$out/$name.der" "$@" 2>/dev/null
}
signer=(-signer signer.pem -inkey signer.key)
sign bes "${signer[@]}" -nodetach
sign bes-detached "${signer[@]}"
sign bes-chain "${signer[@]}" -nodetach -certfile root.pem -md sha384
sign bes-v1 "${signer[@]}" -nodetach -md sha1
sign two "${signer[@]}" -signer other.pem -inkey other.key -nodetach

# A policy identifier (and a MIME type) added to the signed attributes of
# bes.der, which are then signed again with the signer's key.
epes() {  # NAME POLICY-OID [MIME]
    PYTHONPATH="$here" /usr/bin/python3 - "$out/bes.der" signer.key "$policy_hash" "$out/$1.der" "$2" "${3:-}" <<'PY'
import subprocess
import sys

from der import children, oid, tlv

source, key, policy_hash, target, policy_oid, mime = sys.argv[1:7]

def attribute(type_oid, value):
    return tlv(0x30, oid(type_oid) + tlv(0x31, value))

content_oid, explicit = children(open(source, 'rb').read())
fields = children(children(explicit)[0])
parts = children(children(fields[-1])[0])  # version, sid, digest, [0] attrs, algorithm, signature
attrs = children(parts[3])
sha256 = tlv(0x30, oid('2.16.840.1.101.3.4.2.1') + b'\x05\x00')
attrs.append(attribute('1.2.840.113549.1.9.16.2.15', tlv(0x30, oid(policy_oid) + tlv(
    0x30, sha256 + tlv(0x04, bytes.fromhex(policy_hash))))))
if mime:
    attrs.append(attribute('0.4.0.1733.2.1', tlv(0x0C, mime.encode())))
body = b''.join(sorted(attrs))  # DER orders a SET OF by encoding
signature = subprocess.run(['openssl', 'dgst', '-sha256', '-sign', key], input=tlv(0x31, body),
                           capture_output=True, check=True).stdout
parts[3] = tlv(0xA0, body)
parts[5] = tlv(0x04, signature)
fields[-1] = tlv(0x31, tlv(0x30, b''.join(parts)))
signed = tlv(0x30, b''.join(fields))
open(target, 'wb').write(tlv(0x30, content_oid + tlv(0xA0, signed)))
PY
}
epes epes 1.3.6.1.4.1.99999.7.2
epes epes-mime 1.3.6.1.4.1.99999.7.2 application/octet-stream
epes epes-other 1.3.6.1.4.1.99999.7.3
