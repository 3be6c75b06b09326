// A certificate authority and server certificates for loopback HTTPS
// stand-ins, made with the openssl command at test time (P-256 keys, two
// days of validity). Nothing is committed; the files live in the folder the
// caller gives.
//
//   TestAuthority ca = make_test_authority(dir / "ca", "corvale-test-ca");
//   TestServerCert cert = issue_test_cert(ca, dir / "server", {"store.test"});
//   // client: CAINFO ca.ca_file; server: cert.cert_file, cert.key_file
//
// When openssl fails a line goes to standard error and the files are
// missing, so every handshake fails and the tests that need one report it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvale::testing {

struct TestAuthority {
  std::string ca_file;  // the authority's certificate (PEM)
  std::string key_file;
};

struct TestServerCert {
  std::string cert_file;  // PEM, signed by the authority
  std::string key_file;
};

inline constexpr const char* kTestKeyArgs =
    " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

inline TestAuthority make_test_authority(const std::filesystem::path& dir,
                                         const std::string& common_name) {
  std::filesystem::create_directories(dir);
  const std::string d = dir.string();
  const std::string script = "cd '" + d + "' && openssl req -x509" + kTestKeyArgs +
                             " -keyout ca.key -out ca.pem -days 2 -subj /CN=" + common_name +
                             " 2>/dev/null";
  if (std::system(script.c_str()) != 0) std::fprintf(stderr, "openssl could not make a test CA\n");
  return TestAuthority{d + "/ca.pem", d + "/ca.key"};
}

// A server certificate for `names` (its subject alternative names; the first
// is also the common name).
inline TestServerCert issue_test_cert(const TestAuthority& ca, const std::filesystem::path& dir,
                                      const std::vector<std::string>& names) {
  std::filesystem::create_directories(dir);
  std::string sans = "subjectAltName=";
  for (size_t i = 0; i < names.size(); ++i) sans += (i ? ",DNS:" : "DNS:") + names[i];
  std::ofstream(dir / "ext.cnf") << sans << "\nbasicConstraints=CA:FALSE\n"
                                 << "extendedKeyUsage=serverAuth\n";
  const std::string d = dir.string();
  const std::string script =
      "cd '" + d + "' && openssl req" + kTestKeyArgs +
      " -keyout server.key -out server.csr -subj /CN=" +
      (names.empty() ? std::string("localhost") : names.front()) +
      " 2>/dev/null && openssl x509 -req -in server.csr -CA '" + ca.ca_file + "' -CAkey '" +
      ca.key_file + "' -CAcreateserial -days 2 -extfile ext.cnf -out server.pem 2>/dev/null";
  if (std::system(script.c_str()) != 0) {
    std::fprintf(stderr, "openssl could not make a test server certificate\n");
  }
  return TestServerCert{d + "/server.pem", d + "/server.key"};
}

}  // namespace corvale::testing
