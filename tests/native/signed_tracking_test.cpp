// Tracked copies of a signed installer: tinfo puts the tag in one extra
// certificate of the signature's certificate set, where the signature does
// not reach and after which nothing but zero padding follows the PKCS#7
// data; osslsigncode must still accept the copy, and an independent reading
// (tests/signature_layout.py, openssl) must find it so.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "morvandite_version.h"
#include "peimage.h"
#include "test_paths.h"

namespace {

class SignedTracking : public ::testing::Test {
protected:
    void SetUp() override {
        std::string stubPath = InstallerStubPath();
        const std::string absent = WindowsArtefactAbsence(stubPath);
        if (!absent.empty())
            GTEST_SKIP() << absent;
        ASSERT_TRUE(std::filesystem::exists(stubPath)) << "build the Windows tree first (tools/build.sh)";
        dir_ = ScratchFolder("signed-tracking");
        ASSERT_EQ(Sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Test -keyout " + F("key.pem") +
                     " -out " + F("cert.pem")),
                  0);
        ASSERT_EQ(Sh("cp '" + stubPath + "' " + F("setup.exe") + " && '" + SourcePath("tools/sign.sh") +
                     "' --cert " + F("cert.pem") + " --key " + F("key.pem") + " " + F("setup.exe")),
                  0);
        WriteWholeFile(dir_ + "/a.txt", "SRC=partner7\nTHM=dark\n");
        WriteWholeFile(dir_ + "/b.txt", "SRC=second-distributor-with-a-longer-name\n");
    }
    int Sh(const std::string& command) {
        int status = std::system((command + " >" + F("out.txt") + " 2>&1").c_str());
        out_ = ReadWholeFile(dir_ + "/out.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Tinfo(const std::string& args) { return Sh("'" + ToolPath("tinfo") + "' " + args); }
    bool Verifies(const char* name) {
        return Sh("osslsigncode verify -CAfile " + F("cert.pem") + " -in " + F(name)) == 0 &&
               out_.find("invalid PE checksum") == std::string::npos;
    }
    std::string F(const char* name) { return "'" + dir_ + "/" + name + "'"; }

    std::string dir_, out_;
};

TEST_F(SignedTracking, TheCopyVerifiesCarriesTheLinesAndCanBeStampedAgain) {
    ASSERT_TRUE(Verifies("setup.exe")) << out_;
    const std::string signedBytes = ReadWholeFile(dir_ + "/setup.exe");
    ASSERT_EQ(Tinfo("stamp " + F("setup.exe") + " " + F("a.txt") + " " + F("tracked.exe")), 0) << out_;
    EXPECT_TRUE(Verifies("tracked.exe")) << out_;
    ASSERT_EQ(Tinfo("read " + F("tracked.exe")), 0);
    EXPECT_EQ(out_, "SRC=partner7\nTHM=dark\n");

    // Everything the signature covers is unchanged; the certificate table
    // still ends the file, a multiple of 8 bytes, one entry.
    const std::string tracked = ReadWholeFile(dir_ + "/tracked.exe");
    PeImage before(signedBytes), after(tracked);
    PeDataDirectory table = after.directory(kPeDirSecurity);
    EXPECT_EQ(table.address, before.directory(kPeDirSecurity).address);
    EXPECT_EQ(size_t(table.address) + table.size, tracked.size());
    EXPECT_EQ(table.size % 8, 0u);
    std::string covered = tracked.substr(0, table.address);  // but for the two fields the hash skips
    PeWrite32(covered, after.checksumOffset(), before.checksum());
    PeWrite32(covered, after.directoryOffset(kPeDirSecurity) + 4, before.directory(kPeDirSecurity).size);
    EXPECT_TRUE(covered == signedBytes.substr(0, table.address));
    EXPECT_EQ(PeRead32(tracked, table.address), table.size);  // the one entry holds it all
    // Read independently: only zero padding after the PKCS#7 data, one tag
    // certificate more than the signer's own, the checksum right.
    ASSERT_EQ(Sh("python3 '" + SourcePath("tests/signature_layout.py") + "' " + F("tracked.exe")), 0) << out_;
    EXPECT_NE(out_.find("checksum: matches"), std::string::npos) << out_;
    EXPECT_NE(out_.find("tag certificate: 22 bytes of tag"), std::string::npos) << out_;  // "SRC=partner7\nTHM=dark\n"
    EXPECT_NE(out_.find("certificates: 2"), std::string::npos) << out_;
    ASSERT_EQ(Sh("python3 '" + SourcePath("tests/signature_layout.py") + "' " + F("setup.exe")), 0) << out_;
    EXPECT_NE(out_.find("certificates: 1"), std::string::npos) << out_;
    // OpenSSL reads the set with the tag certificate in it.
    ASSERT_EQ(Sh("tail -c +" + std::to_string(table.address + 9) + " " + F("tracked.exe") + " > " + F("sig.der") +
                 " && openssl pkcs7 -inform DER -in " + F("sig.der") + " -print_certs -noout"),
              0)
        << out_;
    EXPECT_NE(out_.find("subject=CN = Installer tracking tag"), std::string::npos) << out_;
    EXPECT_NE(out_.find("subject=CN = Test"), std::string::npos) << out_;

    // Stamped again: the new block replaces the old one.
    ASSERT_EQ(Tinfo("stamp " + F("tracked.exe") + " " + F("b.txt") + " " + F("tracked.exe")), 0) << out_;
    EXPECT_TRUE(Verifies("tracked.exe")) << out_;
    ASSERT_EQ(Tinfo("read " + F("tracked.exe")), 0);
    EXPECT_EQ(out_, "SRC=second-distributor-with-a-longer-name\n");
    ASSERT_EQ(Sh("python3 '" + SourcePath("tests/signature_layout.py") + "' " + F("tracked.exe")), 0) << out_;
    EXPECT_NE(out_.find("certificates: 2"), std::string::npos) << out_;  // replaced, not added
    ASSERT_EQ(Tinfo("stamp " + F("tracked.exe") + " " + F("a.txt") + " " + F("again.exe")), 0) << out_;
    EXPECT_TRUE(ReadWholeFile(dir_ + "/again.exe") == tracked);
}

TEST_F(SignedTracking, ASignatureThatIsNotAtTheEndIsRefusedAndSigningATrackedCopyToo) {
    // Bytes after the certificate table: the block could not be both inside
    // the table and at the end of the file.
    WriteWholeFile(dir_ + "/junk.exe", ReadWholeFile(dir_ + "/setup.exe") + "trailing bytes");
    WriteWholeFile(dir_ + "/out.exe", "previous");
    EXPECT_EQ(Tinfo("stamp " + F("junk.exe") + " " + F("a.txt") + " " + F("out.exe")), 1);
    EXPECT_NE(out_.find("not at the end"), std::string::npos) << out_;
    EXPECT_EQ(ReadWholeFile(dir_ + "/out.exe"), "previous");
    // A tracked unsigned copy must not be signed: its block would end up under the signature.
    ASSERT_EQ(Sh("cp '" + InstallerStubPath() + "' " + F("plain.exe")), 0);
    ASSERT_EQ(Tinfo("stamp " + F("plain.exe") + " " + F("a.txt") + " " + F("tracked.exe")), 0) << out_;
    const std::string tracked = ReadWholeFile(dir_ + "/tracked.exe");
    EXPECT_EQ(Sh("'" + SourcePath("tools/sign.sh") + "' --cert " + F("cert.pem") + " --key " + F("key.pem") + " " +
                 F("tracked.exe")),
              1);
    EXPECT_NE(out_.find("tracking block"), std::string::npos) << out_;
    EXPECT_TRUE(ReadWholeFile(dir_ + "/tracked.exe") == tracked);
    // A tracked signed copy is signed already.
    ASSERT_EQ(Tinfo("stamp " + F("setup.exe") + " " + F("a.txt") + " " + F("tracked-signed.exe")), 0) << out_;
    EXPECT_EQ(Sh("'" + SourcePath("tools/sign.sh") + "' --cert " + F("cert.pem") + " --key " + F("key.pem") + " " +
                 F("tracked-signed.exe")),
              1);
    EXPECT_NE(out_.find("already signed"), std::string::npos) << out_;
    EXPECT_EQ(Sh("'" + SourcePath("tools/sign.sh") + "' --cert " + F("cert.pem") + " --key " + F("key.pem") + " " +
                 F("setup.exe")),
              1);
    EXPECT_NE(out_.find("already signed"), std::string::npos) << out_;
}

// What sign.sh says when it cannot sign: one sentence naming the fault, no
// OpenSSL decoder lines, exit 1 and the installer as it was; 2 for usage.
TEST_F(SignedTracking, SignShNamesWhatIsWrongAndChangesNothing) {
    ASSERT_EQ(Sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Other -keyout " + F("other-key.pem") +
                 " -out " + F("other-cert.pem")),
              0);
    ASSERT_EQ(Sh("cp '" + InstallerStubPath() + "' " + F("unsigned.exe")), 0);
    const std::string unsignedBytes = ReadWholeFile(dir_ + "/unsigned.exe");
    WriteWholeFile(dir_ + "/notes.txt", "not a program\n");
    WriteWholeFile(dir_ + "/garbage.pem", "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n");
    const std::string sign = "'" + SourcePath("tools/sign.sh") + "' ";
    struct Case {
        std::string args, says;
    } cases[] = {
        {"--cert " + F("cert.pem") + " --key " + F("other-key.pem") + " " + F("unsigned.exe"),
         "the key " + dir_ + "/other-key.pem does not match the certificate"},
        {"--cert " + F("cert.pem") + " --key " + F("garbage.pem") + " " + F("unsigned.exe"), "cannot read the key"},
        {"--cert " + F("key.pem") + " --key " + F("key.pem") + " " + F("unsigned.exe"), "cannot read the certificate"},
        {"--cert " + F("cert.pem") + " --key " + F("absent.pem") + " " + F("unsigned.exe"), "cannot read the key"},
        {"--cert " + F("cert.pem") + " --key " + F("key.pem") + " " + F("notes.txt"), "is not a Windows program"},
        {"--key " + F("key.pem") + " " + F("unsigned.exe"), "no certificate"},
        {"--cert " + F("cert.pem") + " --key " + F("key.pem") + " /dev/null", "not a regular file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sh("env -u MORVANDITE_SIGN_CERT -u MORVANDITE_SIGN_KEY " + sign + c.args), 1) << c.args;
        EXPECT_NE(out_.find(c.says), std::string::npos) << c.args << ": " << out_;
        EXPECT_EQ(out_.find("error:"), std::string::npos) << "OpenSSL's own lines: " << out_;
        EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 1) << out_;
    }
    EXPECT_TRUE(ReadWholeFile(dir_ + "/unsigned.exe") == unsignedBytes);
    EXPECT_EQ(ReadWholeFile(dir_ + "/notes.txt"), "not a program\n");
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();

    EXPECT_EQ(Sh(sign + "--help"), 0);
    EXPECT_NE(out_.find("usage: tools/sign.sh"), std::string::npos) << out_;
    EXPECT_EQ(Sh(sign + "--version"), 0);
    EXPECT_NE(out_.find("sign.sh " MORVANDITE_VERSION_TEXT), std::string::npos) << out_;
    EXPECT_EQ(Sh(sign), 2);
    EXPECT_EQ(Sh(sign + "--cert"), 2);
    EXPECT_EQ(Sh(sign + "--colour red " + F("unsigned.exe")), 2);
    EXPECT_EQ(Sh(sign + F("unsigned.exe") + " " + F("notes.txt")), 2);
}

}  // namespace
