// FFmpeg's libraries (libavformat, libavcodec, libavutil), loaded when the
// program first calls one of their functions. Linked in, they and the
// libraries they need added some 40 ms of symbol binding to every start of
// the program and of each of its worker processes, whether or not it read a
// media file. The modules that read media include FFmpeg's own headers and
// call its functions by their own names as before, but link corvale_avlib
// instead of FFmpeg: it defines each function the program calls as a
// forwarder that loads its library on the first call (by the file name its
// package installs, of the headers' major version) and calls the library's
// function.
//
// A library that cannot be loaded is reported once on standard error, and
// its functions then fail as FFmpeg's own do when they cannot work: the
// allocators give null, the calls that answer a code give AVERROR(ENOSYS).
// A function the program newly calls needs a forwarder in forwarders.cc (the
// link fails without one).
#pragma once

namespace corvale::avlib {

// Whether every FFmpeg library the forwarders use loads, loading them now
// if no call has yet (for a check at start or in a test).
bool libraries_load();

}  // namespace corvale::avlib
