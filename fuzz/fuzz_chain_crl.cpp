// Path building in CRL mode with a CRL from arbitrary bytes. The path is
// fixed and made once at start-up:
//
//   root (trust store)
//    └── intermediate (extra store)   covered by a valid CRL of the root
//         └── end entity (checked)     covered by a valid CRL of the intermediate
//
// The fuzzed CRL comes first in the extra store, ahead of the two valid ones,
// so it is offered for either level. Whatever it says, Build must either
// succeed with the whole path and a CRL on both checked elements, or throw a
// CryptException.
//
// The CA keys are fixed (below) so that the seed script can sign CRLs the
// path accepts: fuzz/seeds/fuzz_chain_crl.sh reads both keys from this file.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CryptException.h"
#include "OpenSslPtr.h"
#include "TestPki.h"
#include "X509Certificate.h"
#include "X509Chain.h"
#include "X509ChainPolicy.h"
#include "X509Crl.h"
#include "X509Store.h"

using namespace TesseraLib;

namespace {

// Root CA key (EC P-256).
const char kRootKeyPem[] = R"(
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgRZ32xIrfjgvsuZdG
Ca/fxVlBubSOu9f9a80ThsTRdgihRANCAATQoGWy75RC++P59dv9q4wwxHg77UfT
EwaDLQv5dpqEVdLLAb5HfGmEDCtqsEF1uOC2IKZEjPomhOa+5KWP4Zcm
-----END PRIVATE KEY-----
)";

// Intermediate CA key (EC P-256).
const char kIntermediateKeyPem[] = R"(
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgh0iwJ5XwX5QpwAki
wBqyYE5TFAkHpcQztTQWrd62cZ+hRANCAAQsHUyo3mVtBWH5qtSf6/nPnuf0R44G
JmKZbfYjQAcRw9ie+JQKt57JZhuxj63QuTl8WWTp/NtngXGirN0QoFPf
-----END PRIVATE KEY-----
)";

// Names, serials and times the seed script repeats.
const char kRootName[] = "Fuzz Root CA";                  // O=Tessera Test, serial 1
const char kIntermediateName[] = "Fuzz Intermediate CA";  // O=Tessera Test, serial 2
const long kLeafSerial = 0x1001;
const std::int64_t kCheckTime = tessera_test::UtcTime(2024, 7, 15, 12);

EvpPkeyPtr ReadKey(const char* pem) {
    BioPtr bio(BIO_new_mem_buf(pem, -1));
    EvpPkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        std::abort();  // the fixed keys must load
    }
    return key;
}

struct Path {
    X509MemoryStore trustStore;
    X509Certificate intermediate;
    X509Certificate leaf;
    X509Crl rootCrl;
    X509Crl intermediateCrl;

    Path() {
        using namespace tessera_test;
        const EvpPkeyPtr rootKey = ReadKey(kRootKeyPem);
        const EvpPkeyPtr intermediateKey = ReadKey(kIntermediateKeyPem);

        CertPlan rootProfile;
        rootProfile.commonName = kRootName;
        rootProfile.serial = 1;
        rootProfile.extensions = CaExtensions();
        rootProfile.key = rootKey.get();
        const Issued root = IssueCertificate(rootProfile, nullptr);

        CertPlan intermediateProfile;
        intermediateProfile.commonName = kIntermediateName;
        intermediateProfile.serial = 2;
        intermediateProfile.extensions = CaExtensions();
        intermediateProfile.key = intermediateKey.get();
        const Issued issuing = IssueCertificate(intermediateProfile, &root);

        CertPlan leafProfile;
        leafProfile.commonName = "Fuzz Signer";
        leafProfile.serial = kLeafSerial;
        leafProfile.extensions = {{"keyUsage", "critical,digitalSignature,nonRepudiation"}};
        const Issued signer = IssueCertificate(leafProfile, &issuing);

        // Valid from 2024-07-01 to 2024-08-01, nobody revoked.
        const CrlPtr fromRoot = IssueCrl(CrlPlan(), root);
        const CrlPtr fromIntermediate = IssueCrl(CrlPlan(), issuing);

        trustStore.AddCertificate(X509Certificate(root.cert.get()));
        intermediate = X509Certificate(issuing.cert.get());
        leaf = X509Certificate(signer.cert.get());
        rootCrl = X509Crl(fromRoot.get());
        intermediateCrl = X509Crl(fromIntermediate.get());
    }
};

// Builds only read the stores, so every input shares them.
Path& FixedPath() {
    static Path path;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    FixedPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Path& path = FixedPath();
    X509Crl fuzzed;
    try {
        fuzzed.Import(data, static_cast<long>(size));
    } catch (const CryptException&) {
        ERR_clear_error();
        return 0;
    }
    X509MemoryStore extraStore;
    extraStore.AddCertificate(path.intermediate);
    extraStore.AddCrl(fuzzed);
    extraStore.AddCrl(path.rootCrl);
    extraStore.AddCrl(path.intermediateCrl);

    X509ChainPolicy policy;
    policy.SetTrustStore(&path.trustStore);
    policy.SetExtraStore(&extraStore);
    policy.SetChainBuildMode(X509ChainPolicy::cptChainBuildStores);
    policy.SetRevocationMode(X509ChainPolicy::revCrl);
    policy.SetRevocationOption(X509ChainPolicy::revOptionChain);
    X509Chain chain(&policy);
    try {
        chain.Build(&path.leaf, kCheckTime);
        const auto& elements = chain.GetElements();
        if (elements.GetSize() != 3 || elements[0].GetCrl() == nullptr ||
            elements[1].GetCrl() == nullptr) {
            std::abort();  // a successful build must show the CRL of every checked level
        }
    } catch (const CryptException&) {
    }
    ERR_clear_error();
    return 0;
}
