#!/usr/bin/env bash
# fuzz_chain_crl.sh OUTDIR: CRLs the fuzzer's fixed path can use, signed with
# the CA keys written in fuzz_chain_crl.cpp (names, serials and times as there;
# the path is checked on 2024-07-15 12:00 UTC):
#   empty.crl.der          intermediate CRL, nobody revoked        → valid path
#   revoked.crl.der        intermediate CRL, end entity revoked    → revoked
#   revoked-later.crl.der  end entity revoked after the check time → valid path
#   stale.crl.der          expired before the check time: passed over for the valid one
#   v1.crl.der             intermediate CRL without extensions     → valid path
#   root.crl.der           root CRL revoking the intermediate      → revoked
set -euo pipefail
out=$1
source=$(cd "$(dirname "$0")/.." && pwd)/fuzz_chain_crl.cpp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

key_block() {  # key_block N OUT: the Nth PEM private key of the fuzzer's source
    awk -v want="$1" '/^-----BEGIN PRIVATE KEY-----$/ { n++; p = (n == want) }
                      p { print }
                      /^-----END PRIVATE KEY-----$/ { p = 0 }' "$source" >"$2"
}
key_block 1 "$work/root.key"
key_block 2 "$work/intermediate.key"
# Only the names and keys of these certificates matter: the CRLs take their
# issuer name and authority key identifier from them.
openssl req -x509 -new -key "$work/root.key" -subj "/O=Tessera Test/CN=Fuzz Root CA" \
    -days 1 -out "$work/root.pem" 2>/dev/null
openssl req -x509 -new -key "$work/intermediate.key" \
    -subj "/O=Tessera Test/CN=Fuzz Intermediate CA" -days 1 -out "$work/intermediate.pem" 2>/dev/null

crl() {  # crl NAME CA INDEX-LINE LAST NEXT [v1]
    local name=$1 ca=$2 line=$3 last=$4 next=$5 version=${6:-v2}
    printf '%b' "$line" >"$work/index.txt"
    echo 01 >"$work/crlnumber"
    cat >"$work/ca.cnf" <<CNF
[ca]
default_ca = seed
[seed]
database = $work/index.txt
default_md = sha256
CNF
    if [ "$version" = v2 ]; then
        cat >>"$work/ca.cnf" <<CNF
crlnumber = $work/crlnumber
crl_extensions = crl_ext
[crl_ext]
authorityKeyIdentifier = keyid:always
CNF
    fi
    openssl ca -config "$work/ca.cnf" -gencrl -keyfile "$work/$ca.key" -cert "$work/$ca.pem" \
        -crl_lastupdate "$last" -crl_nextupdate "$next" -out "$work/crl.pem" 2>/dev/null
    openssl crl -in "$work/crl.pem" -outform DER -out "$out/$name.crl.der"
}
leaf='/O=Tessera Test/CN=Fuzz Signer'
revoked_leaf() {  # revoked_leaf TIME: the index line of the end entity, revoked at TIME
    echo "R\t400101000000Z\t$1,keyCompromise\t1001\tunknown\t$leaf\n"
}
crl empty intermediate '' 20240701000000Z 20240801000000Z
crl revoked intermediate "$(revoked_leaf 240601120000Z)" 20240701000000Z 20240801000000Z
crl revoked-later intermediate "$(revoked_leaf 240720000000Z)" 20240701000000Z 20240801000000Z
crl stale intermediate '' 20240601000000Z 20240710000000Z
crl v1 intermediate '' 20240701000000Z 20240801000000Z v1
crl root root "R\t400101000000Z\t240601120000Z,cACompromise\t02\tunknown\t/O=Tessera Test/CN=Fuzz Intermediate CA\n" \
    20240701000000Z 20240801000000Z
