// Supervisor owner identities: the lease owner of every job a supervisor
// holds, "vision:<pid>:<ms>:<n>" or "media:<pid>:<ms>:<n>".
//
// <pid> is this process's id, <ms> the wall clock at construction in Unix
// milliseconds (0 before 1970) and <n> a process-wide sequence number of the
// supervisor's kind, from 1, taken with one atomic fetch-and-add, so that
// supervisors built at the same moment on different threads never share an
// identity. Take it only once every check of the constructor has passed.
#pragma once  // Map: docs/architecture.md#worker

#include <cstdint>
#include <string>

namespace corvale::worker {

enum class SupervisorKind { Vision, Media };

// The next identity of `kind`, stamped `wall_ms`.
std::string next_owner_identity(SupervisorKind kind, int64_t wall_ms);

}  // namespace corvale::worker
