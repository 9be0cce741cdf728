// SignedCades::Decode over arbitrary bytes and, when they decode, every
// signer's CAdES values and its verification against a fixed trust anchor
// and a fixed signature policy, applied whenever a signer names a policy.
// Every refusal must be an exception of one of the library families —
// never a crash, leak, hang or anything else thrown.
//
// The anchor and the policy are fixed here so that the seeds can reach the
// path and policy checks: fuzz/seeds/fuzz_signed_cades.sh issues its signer
// certificates with the root key below (same name) and names the policy by
// the OID and stored hash it reads from kPolicyHex.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CrlException.h"
#include "OcspException.h"
#include "OpenSslPtr.h"
#include "QorException.h"
#include "SignaturePolicy.h"
#include "SignedCades.h"
#include "TestPki.h"
#include "TspException.h"
#include "VerifierCades.h"
#include "X509ChainPolicy.h"
#include "X509Store.h"

using namespace TesseraLib;

namespace {

// Root CA key (EC P-256); the certificate is O=Tessera Test, CN=Fuzz CAdES
// Root, serial 1.
const char kRootKeyPem[] = R"(
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgYJMcfJNrxf17BYHN
ML7wBMUS0FlSa02EeVKReZKiRWehRANCAASt3b7CLshK8oMlXgvNyfHRKzswz5y+
W2ExyZ1SR5XzZyXeFDXjIsNGD7CtNbxdwmy3NF8+Htdi7yuINWbYw+P4
-----END PRIVATE KEY-----
)";

// The policy (DER) written by `openssl asn1parse -genconf`: OID
// 1.3.6.1.4.1.99999.7.2, usable 2024-01-01 to 2034-01-01, mandating content
// type, message digest and the policy identifier, allowing SHA-256 and
// ECDSA-SHA256 only, no trust conditions of its own; its stored hash (the
// last 32 bytes) is the SHA-256 of its first two fields.
const char kPolicyHex[] =
    "3082011d300d060960864801650304020105003081e9060a2b06010401868d1f0702180f3230"
    "3234303130313030303030305a302fa419301731153013060355040a0c0c5465737365726120"
    "546573748612687474703a2f2f3132372e302e302e312f700c0446757a7a3081923022180f32"
    "303234303130313030303030305a180f32303334303130313030303030305a306aa02f302d30"
    "27302306092a864886f70d01090306092a864886f70d010904060b2a864886f70d010910020f"
    "300030023000a2023000a4333031a00f300d300b0609608648016503040201a10e300c300a06"
    "082a8648ce3d040302a20e300c300a06082a8648ce3d040302300004207818adaf1f7067fa00"
    "90b01c40835f95a64c9f55d5c7263e2f338069edbfaeec";

const std::int64_t kCheckTime = tessera_test::UtcTime(2024, 7, 15, 12);

std::vector<unsigned char> FromHex(const char* hex) {
    std::vector<unsigned char> bytes;
    for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
        const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        bytes.push_back(static_cast<unsigned char>(digit(p[0]) * 16 + digit(p[1])));
    }
    return bytes;
}

// What every input is verified against; verifications only read it. The
// path is built from the stores alone and revocation is not checked, so
// nothing is fetched.
struct Fixed {
    X509MemoryStore trustStore;
    SignaturePolicy policy;
    X509ChainPolicy chainPolicy;
    VerifierCades verifier;

    Fixed() {
        using namespace tessera_test;
        qorssl::BioPtr bio(BIO_new_mem_buf(kRootKeyPem, -1));
        qorssl::EvpPkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                   : nullptr);
        if (!key) {
            std::abort();  // the fixed key must load
        }
        CertPlan profile;
        profile.commonName = "Fuzz CAdES Root";
        profile.serial = 1;
        profile.extensions = CaExtensions();
        profile.key = key.get();
        const Issued root = IssueCertificate(profile, nullptr);
        trustStore.AddCertificate(X509Certificate(root.cert.get()));

        const std::vector<unsigned char> der = FromHex(kPolicyHex);
        policy.Decode(
            qorstd::QorArray<unsigned char>(der.data(), static_cast<unsigned int>(der.size())));
        if (policy.CheckHash() != SignaturePolicy::cptHashMatchFields) {
            std::abort();  // the fixed policy must be whole
        }
        chainPolicy.SetTrustStore(&trustStore);
        chainPolicy.SetChainBuildMode(X509ChainPolicy::cptChainBuildStores);
        chainPolicy.SetRevocationOption(X509ChainPolicy::revOptionNone);
        verifier.SetVerifyOption(VerifierCms::cptVerifyWholeChain);
        verifier.SetVerifyTime(kCheckTime);
        verifier.SetChainPolicy(&chainPolicy);
        verifier.SetCheckSignaturePolicy(1);
        verifier.SetSignaturePolicy(&policy);
    }
};

Fixed& Shared() {
    static Fixed fixed;
    return fixed;
}

// Runs `action`; true when it returned, false when it threw one of the
// library families. Anything else thrown is a finding.
template <class Action>
bool Refused(Action action) {
    try {
        action();
        return false;
    } catch (const qorstd::QorException&) {
    } catch (const QorTsp2Lib::TspException&) {
    } catch (const QorOcsp2Lib::OcspException&) {
    } catch (const QorGetOneCrlLib::CrlException&) {
    } catch (...) {
        std::abort();  // not a library exception
    }
    ERR_clear_error();
    return true;
}

void Touch(const SignedCades::SignerInfo& signer) {
    const SignedCades::cptCadesType form = signer.GetCadesType();
    // A policy identifier alone makes the form EPES without a level; the
    // levels start with the signing-certificate attribute.
    if (form == SignedCades::cptCadesNone && !signer.GetCadesLevelEstimate().IsEmpty()) {
        std::abort();  // levels come with a form
    }
    if ((signer.HasPolicyId() != 0) != (signer.GetSignaturePolicy() != nullptr) ||
        (signer.HasPolicyId() != 0 && form < SignedCades::cptCadesEpes)) {
        std::abort();  // a policy identifier makes at least an EPES signer
    }
    const auto& identifiers = signer.GetSigningCertificate().GetCertificateIdentifiers();
    for (unsigned int i = 0; i < identifiers.GetSize(); ++i) {
        (void)identifiers[i].GetHash().GetSize();
        (void)identifiers[i].GetHashAlgorithm().length();
        (void)identifiers[i].GetSerial();
    }
    if (const SignaturePolicyAttribute* named = signer.GetSignaturePolicy()) {
        (void)named->GetPolicyOID().length();
        (void)Shared().policy.MatchHash(named->GetHashAlgorithmNID(), named->GetHashValue());
        for (unsigned int i = 0; i < named->GetQualifiers().GetSize(); ++i) {
            const SignaturePolicyQualifier& qualifier = named->GetQualifiers()[i];
            (void)qualifier.GetType();
            (void)qualifier.GetURI().length();
            (void)qualifier.GetExplicitText().length();
        }
    }
    if (const MimeTypeAttribute* mime = signer.GetMimeType()) {
        (void)mime->GetMimeTypeString().length();
    }
    (void)signer.GetSigningTime();
    (void)signer.GetContentType().length();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    Shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1u << 20) {
        return 0;
    }
    Fixed& fixed = Shared();
    SignedCades cades;
    if (Refused([&] { cades.Decode(data, static_cast<long>(size)); })) {
        if (cades.GetCms() != nullptr || cades.GetSignerInfoCount() != 0) {
            std::abort();  // a failed decode leaves no message behind
        }
        return 0;
    }
    const unsigned int count = cades.GetSignerInfoCount();
    for (unsigned int i = 0; i < count; ++i) {
        SignedCades::SignerInfo& signer = *cades.GetSignerInfo(i);
        Touch(signer);
        const bool refused =
            Refused([&] { signer.Verify(fixed.verifier, SignedCades::cptCadesNone); });
        if (!refused &&
            (signer.GetVerifyInfo() & SignedCades::SignerInfo::kVerifiedSignature) == 0) {
            std::abort();  // a passed verification checked the signature
        }
        if (signer.GetPolicyInUse() != nullptr && signer.GetPolicyInUse() != &fixed.policy) {
            std::abort();  // only the fixed policy can be applied
        }
    }
    if (cades.GetSignerInfo(count) != nullptr) {
        std::abort();
    }
    // The message as a whole: the same checks, the first failure ending it.
    (void)Refused([&] { cades.Verify(fixed.verifier, SignedCades::cptCadesNone); });
    return 0;
}
