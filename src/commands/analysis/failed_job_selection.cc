#include "commands/analysis/failed_job_selection.h"

namespace corvale::commands {

void bind_failed_job_selection(storage::Statement& st, const std::optional<std::string>& digest,
                               std::optional<int64_t> media_id) {
  if (digest)
    st.bind(1, std::string_view(*digest));
  else
    st.bind_null(1);
  st.bind(2, media_id);
}

}  // namespace corvale::commands
