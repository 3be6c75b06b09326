// libcurl, loaded when the program first calls one of its functions.
// Linked in, libcurl and the libraries it needs (TLS, SSH, LDAP, RTMP and
// SASL among them, a dozen that nothing else of the program uses) were
// loaded and bound at every start of the program and of each of its worker
// processes, and GnuTLS's set-up ran, though only the store client and the
// pack downloads ever call it. The modules that call libcurl include its
// own header and call its functions by their own names as before, but link
// corvale_shared instead of libcurl: curl_forwarders.cc defines each
// function they call as a forwarder that loads libcurl on the first call (by
// the file name its package installs) and calls the library's function.
//
// A library that cannot be loaded is reported once on standard error, and
// its functions then fail as libcurl's own do when they cannot work: the
// constructors give null, the calls that answer a code give
// CURLE_FAILED_INIT (CURLUE_BAD_HANDLE for the URL calls), and
// curl_easy_strerror says the library could not be loaded. A function the
// program newly calls needs a forwarder in curl_forwarders.cc (the link
// fails without one).
#pragma once  // Map: docs/architecture.md#shared

namespace corvale::shared {

// Whether libcurl loads, loading it now if no call has yet (for a check at
// start or in a test).
bool curl_library_loads();

}  // namespace corvale::shared
