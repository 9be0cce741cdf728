// The system certificate store over a directory of certificate files, as an
// application sees it. The directory every test opens:
//
//   a-root.pem       Store Root (PEM)                   ── issued ──┐
//   b-signer.der     Store Signer (DER) + b-signer.key  <───────────┘
//   c-pair.pem       Pair One, a private-key block, Pair Two (PEM) + c-pair.key (Pair One's)
//   d-dangling.pem   a symbolic link to nothing         (left out)
//   e-text.crt       text, no certificate               (left out)
//   f-foreign.cer    Foreign (PEM) + f-foreign.key      (Store Root's key)
//   g-garbage.pem    Garbage (PEM) + g-garbage.key      (no key inside)
//   notes.txt        Store Root's PEM under another extension (ignored)
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "SignedCades.h"
#include "SignerCades.h"
#include "TestTessera.h"

using namespace TesseraLib;
using namespace tessera_test;

namespace {

struct StoreDir {
    ScratchDir dir;
    Issued root = IssueCertificate(BasicProfile("Store Root", 1, true), nullptr);
    Issued signer = IssueCertificate(BasicProfile("Store Signer", 2, false), &root);
    Issued pairOne = IssueCertificate(BasicProfile("Pair One", 3, false), &root);
    Issued pairTwo = IssueCertificate(BasicProfile("Pair Two", 4, false), &root);
    Issued foreign = IssueCertificate(BasicProfile("Foreign", 5, false), &root);
    Issued garbage = IssueCertificate(BasicProfile("Garbage", 6, false), &root);

    StoreDir() {
        dir.Write("a-root.pem", CertToPem(root.cert.get()));
        dir.Write("b-signer.der", CertToDer(signer.cert.get()));
        dir.Write("b-signer.key", KeyToPem(signer.key.get()));
        dir.Write("c-pair.pem", CertToPem(pairOne.cert.get()) + KeyToPem(pairOne.key.get()) +
                                    CertToPem(pairTwo.cert.get()));
        dir.Write("c-pair.key", KeyToPem(pairOne.key.get()));
        EXPECT_EQ(symlink("nowhere", dir.Path("d-dangling.pem").c_str()), 0) << "dangling link";
        dir.Write("e-text.crt", "no certificate here\n");
        dir.Write("f-foreign.cer", CertToPem(foreign.cert.get()));
        dir.Write("f-foreign.key", KeyToPem(root.key.get()));
        dir.Write("g-garbage.pem", CertToPem(garbage.cert.get()));
        dir.Write("g-garbage.key",
                  "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
        dir.Write("notes.txt", CertToPem(root.cert.get()));
    }

    std::wstring Name() const {
        const std::string path = dir.Path("");
        return std::wstring(path.begin(), path.end() - 1);  // without the final '/'
    }
};

TEST(X509WinStoreTest, OpenTakesCertificateFilesInNameOrderAndLeavesBadOnesOut) {
    const StoreDir files;
    const LogCapture log;
    X509WinStore store;
    ASSERT_EQ(store.Open(files.Name().c_str(), 0x20000), 1) << "a readable directory opens";
    const qorstd::QorVector<X509Certificate> certs = store.GetCertificates();
    EXPECT_EQ(certs.GetSize(), 6u) << "six certificates in five usable files";
    ASSERT_EQ(certs.GetSize(), 6u);
    EXPECT_EQ(certs.GetAt(0).Equals(Cert(files.root)), 1) << "the first file comes first";
    EXPECT_EQ(certs.GetAt(1).Equals(Cert(files.signer)), 1) << "the DER file comes second";
    EXPECT_EQ(certs.GetAt(2).Equals(Cert(files.pairOne)), 1) << "a PEM file's blocks in order";
    EXPECT_EQ(certs.GetAt(3).Equals(Cert(files.pairTwo)), 1)
        << "a key block between certificates does not end the file";
    EXPECT_EQ(certs.GetAt(5).Equals(Cert(files.garbage)), 1) << "the last file comes last";
    for (unsigned i = 0; i < certs.GetSize(); ++i) {
        EXPECT_EQ(certs.GetAt(i).HasPrivateKey(), 0) << "listed certificates carry no key";
    }
    const RecordingLog& lines = RecordingLog::Instance();
    EXPECT_TRUE(
        lines.Contains(L"Tessera.X509WinStore", Level::Warning, L"d-dangling.pem, left out"))
        << "an unreadable file is named in a warning";
    EXPECT_TRUE(lines.Contains(L"Tessera.X509WinStore", Level::Warning,
                               L"No certificate in " + files.Name() + L"/e-text.crt"))
        << "a file without a certificate is named in a warning";

    X509WinStore missing;
    EXPECT_EQ(missing.Open((files.Name() + L"/absent").c_str(), 0), 0) << "no such directory";
    EXPECT_EQ(missing.Open(nullptr, 0), 0) << "no name";
    EXPECT_EQ(missing.GetCertificates().GetSize(), 0u) << "a store that did not open is closed";
}

TEST(X509WinStoreTest, KeysComeFromTheKeyFileBesideTheCertificate) {
    const StoreDir files;
    X509WinStore store;
    ASSERT_EQ(store.Open(files.Name().c_str(), 0), 1);

    X509Certificate signer = Cert(files.signer);
    EXPECT_EQ(store.FindCertificate(signer, 0), 1) << "the signer is in the store";
    EXPECT_EQ(signer.HasPrivateKey(), 0) << "without the flag no key is attached";
    EXPECT_EQ(store.FindCertificate(signer, 1), 1) << "found again with its key";
    ASSERT_EQ(signer.HasPrivateKey(), 1) << "the key of b-signer.key is attached";
    const std::wstring keyInfo = store.CreateKeyInfo(signer).c_str();
    EXPECT_EQ(keyInfo, files.Name() + L"/b-signer.key") << "the key information is the key file";

    X509Certificate root = Cert(files.root);
    EXPECT_EQ(store.FindCertificate(root, 1), 1) << "a certificate without key file is found";
    EXPECT_EQ(root.HasPrivateKey(), 0) << "and keeps no key";
    X509Certificate pairOne = Cert(files.pairOne);
    X509Certificate pairTwo = Cert(files.pairTwo);
    EXPECT_EQ(store.FindCertificate(pairOne, 1) + store.FindCertificate(pairTwo, 1), 2);
    EXPECT_EQ(pairOne.HasPrivateKey(), 1) << "the key file belongs to its file's first certificate";
    EXPECT_EQ(pairTwo.HasPrivateKey(), 0) << "and to no other certificate of the file";

    X509Certificate foreign = Cert(files.foreign);
    EXPECT_EQ(CodeOf([&] { store.FindCertificate(foreign, 1); }), ErrPrivateKeyRead)
        << "a key file with another certificate's key";
    EXPECT_EQ(foreign.HasPrivateKey(), 0) << "a refused key is not attached";
    X509Certificate garbage = Cert(files.garbage);
    EXPECT_EQ(CodeOf([&] { store.FindCertificate(garbage, 1); }), ErrPrivateKeyRead)
        << "a key file without a key";
    EXPECT_EQ(store.FindCertificate(garbage, 0), 1) << "is found all the same without its key";
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(Catch([&] { store.FindPrivateKey(X509Certificate(), &key); }).message, "pCert=NULL")
        << "an empty certificate is refused";

    X509Certificate stranger = Cert(IssueCertificate(BasicProfile("Stranger", 9, false), nullptr));
    EXPECT_EQ(store.FindCertificate(stranger, 1), 0) << "a certificate not in the store";

    // The key signs where it lies; openssl judges the signature.
    std::string why;
    EXPECT_TRUE(OpensslVerifiesCadesBy(signer, "signed from the directory store",
                                       files.root.cert.get(), &why))
        << "openssl verifies the CAdES signature: " << why;
}

TEST(X509WinStoreTest, LookupsCopiesAndHandlesShareTheSnapshot) {
    const StoreDir files;
    std::unique_ptr<X509WinStore> source(new X509WinStore());
    const X509WinStore closedCopy(*source);
    ASSERT_EQ(source->Open(files.Name().c_str(), 0), 1);
    X509WinStore copy(*source);
    X509WinStore adopted(source->DuplicateHandle());
    source.reset();
    EXPECT_EQ(closedCopy.GetCertificates().GetSize(), 0u) << "a copy of a closed store is closed";
    EXPECT_EQ(copy.GetCertificates().GetSize(), 6u) << "a copy outlives its source";
    EXPECT_EQ(adopted.GetCertificates().GetSize(), 6u) << "an adopted handle shows the snapshot";
    EXPECT_EQ(X509WinStore(nullptr).GetCertificates().GetSize(), 0u) << "a null handle is closed";

    X509Certificate found;
    ASSERT_EQ(copy.FindCertificate(Cert(files.signer).GetSubjectName(), found), 1);
    EXPECT_EQ(found.Equals(Cert(files.signer)), 1) << "found by its subject name";
    X509Certificate issuer;
    ASSERT_EQ(copy.FindIssuer(Cert(files.signer), issuer), 1);
    EXPECT_EQ(issuer.Equals(Cert(files.root)), 1) << "the signer's issuer is the root";
    EXPECT_EQ(copy.FindIssuer(Cert(files.root), issuer), 1) << "a root issued itself";

    ::unlink(files.dir.Path("b-signer.der").c_str());
    EXPECT_EQ(copy.GetCertificates().GetSize(), 6u) << "the snapshot ignores later changes";
    EXPECT_EQ(copy.Open((files.Name() + L"/absent").c_str(), 0), 0) << "refused reopening";
    EXPECT_EQ(copy.GetCertificates().GetSize(), 0u) << "leaves the store closed";
    EXPECT_EQ(copy.FindIssuer(Cert(files.signer), issuer), 0) << "a closed store finds nothing";
    EXPECT_EQ(adopted.GetCertificates().GetSize(), 6u) << "other holders keep the snapshot";
}

}  // namespace
