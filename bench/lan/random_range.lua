-- wrk script: every request asks for one random range of the file.
-- Arguments (after wrk's "--"): the file's size and the range's size, in
-- bytes. At the end, one line "RESULT key=value ..." with the counts and
-- the latency percentiles in microseconds for range_vs_nginx.py.
local size, span
local next_id = 0

function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
end

function init(args)
  size = tonumber(args[1])
  span = tonumber(args[2])
  math.randomseed(os.time() * 97 + (id or 0) * 7919)
end

function request()
  local start = math.random(0, size - span)
  return wrk.format("GET", nil, {
    ["Range"] = string.format("bytes=%d-%d", start, start + span - 1),
  })
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d bytes=%d duration_us=%d p50_us=%d p95_us=%d p99_us=%d " ..
    "errors=%d status_errors=%d\n",
    summary.requests, summary.bytes, summary.duration,
    latency:percentile(50), latency:percentile(95), latency:percentile(99),
    e.connect + e.read + e.write + e.timeout, e.status))
end
