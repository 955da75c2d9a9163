-- The update question of many clients for wrk: each request another
-- client (its own invitation reference, installed version and machine hash),
-- each on a connection of its own as the program asks (HTTP/1.0, closed after
-- the answer). The threads take the clients in turns, from the first again
-- after the last, until wrk's time is up. Prints one "RESULT ..." line.
local clients = tonumber(os.getenv("LOAD_CLIENTS") or "10000")
local threads = {}

function setup(thread)
    thread:set("id", #threads)
    table.insert(threads, thread)
end

function init(args)
    count = tonumber(args[1] or "1")  -- the number of wrk threads
    sent, answered, wrong = 0, 0, 0
end

function request()
    local n = (id + sent * count) % clients
    sent = sent + 1
    local path = string.format("/update.php?iref=REF%016d&name=tolvek&old=%d.%d.%d", n % 997, n % 3 + 1, n % 17, n % 11)
    return wrk.format("GET", path, {["X-tolvek-hash"] = string.format("%012X", n), ["Connection"] = "close"})
end

function response(status, headers, body)
    answered = answered + 1
    if status ~= 200 or not string.find(body, "^status=1\r\nurl=") then wrong = wrong + 1 end
end

function done(summary, latency, requests)
    local wrong_total = 0
    for _, thread in ipairs(threads) do wrong_total = wrong_total + thread:get("wrong") end
    local errors = summary.errors
    io.write(string.format("RESULT requests=%d seconds=%.3f p99_ms=%.3f wrong=%d errors=%d\n", summary.requests,
                           summary.duration / 1e6, latency:percentile(99) / 1000, wrong_total,
                           errors.connect + errors.read + errors.write + errors.status + errors.timeout))
end
