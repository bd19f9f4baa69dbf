// The callback port's connection table on its own: admission and eviction,
// reading and delivery, writing and closing, deadlines and buffer
// accounting, with the times passed in.
#include "server/connection_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace gw {
namespace {

using namespace std::chrono_literals;
using Step = ConnectionTable::Arrival::Step;
using TimePoint = ConnectionTable::TimePoint;

// A fixed start time. Every time in these cases is given relative to it, so no real clock is read.
const TimePoint kStart{std::chrono::hours(1)};
// The head is 40 bytes (18 for the request line, 20 for the Content-Length line, 2 for the blank
// line), and the 11-byte body makes 51 bytes in all. The reading cases split it at 10 and 40, so
// the head is whole before any of the body arrives.
const std::string kPost = "POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world";
// A request line with no blank line after it. It frames as incomplete, so the connection keeps
// reading and counts as having no whole request.
const std::string kUnfinished = "GET / HTTP/1.1\r\n";

// With this lifetime, every deadline falls 30 s after the time passed to add. With these framing
// limits, a 2000-byte head or a 4096-byte body is too large. The 64 MiB default bound is never
// reached, unless a case passes a smaller one.
ConnectionTable table_with(std::size_t cap, std::size_t max_buffered = 64 * 1024 * 1024) {
    ConnectionTable::Limits limits;
    limits.cap = cap;
    limits.lifetime = 30s;
    limits.max_buffered = max_buffered;
    limits.framing.max_head = 1024;
    limits.framing.max_body = 2048;
    return ConnectionTable(limits);
}

// Feeds the whole kPost to the new connection, so it counts as delivered from then on. EXPECT
// rather than ASSERT lets the calling case go on after a failure.
ClientId add_delivered(ConnectionTable& table, TimePoint at = kStart) {
    const ClientId id = table.add(at);
    EXPECT_EQ(table.received(id, kPost).step, Step::deliver);
    return id;
}

// Read together, the rows give this rule: the cap is the handle limit less the reserve when that
// leaves more than the reserve, and half the limit otherwise. It is never above the wanted number
// and never below one. For example, a limit of 1024 gives 992, a limit of 40 gives 20, and a limit
// of 1 gives 1.
TEST(ConnectionCap, ReservedHandlesStayFree) {
    constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::size_t max_connections, handle_limit, reserved, cap;
    } cases[] = {
        {16384, kNoLimit, 32, 16384},  // no limit on handles
        {16384, 1 << 20, 32, 16384},   // a high hard limit
        {16384, 1024, 32, 992},        // the usual soft limit
        {16384, 65, 32, 33},           // just above twice the reserve
        {16384, 64, 32, 32},           // at twice the reserve: half of it
        {16384, 40, 32, 20},
        {16384, 1, 32, 1},             // never none
        {3, 1024, 32, 3},              // the wanted number is lower
        {0, 1024, 32, 1},
        {16384, 100, 0, 100},          // nothing reserved
    };
    // The message prints all three inputs, so a failing row can be told apart from the others.
    for (const Case& c : cases)
        EXPECT_EQ(connection_cap(c.max_connections, c.handle_limit, c.reserved), c.cap)
            << c.max_connections << " / " << c.handle_limit << " / " << c.reserved;
}

// Only a failure waits for a pause. Retrying it at once would spin while the failure lasts. An
// accept that made room by eviction can take the next one at once.
TEST(ConnectionCap, AFailedAcceptNeverRetriesAtOnce) {
    struct Case {
        AcceptOutcome outcome;
        NextAccept next;
    } cases[] = {
        {AcceptOutcome::accepted, NextAccept::at_once},
        {AcceptOutcome::room_made, NextAccept::at_once},
        {AcceptOutcome::nobody_waiting, NextAccept::when_readable},
        {AcceptOutcome::failed, NextAccept::after_pause},
    };
    // The enum is cast to int so that the failing outcome can be printed.
    for (const Case& c : cases) EXPECT_EQ(next_accept(c.outcome), c.next) << static_cast<int>(c.outcome);
}

// --- admission and eviction -------------------------------------------------

TEST(ConnectionTable, UnderTheCapEveryoneEnters) {
    auto table = table_with(3);
    std::vector<ClientId> ids;
    for (int i = 0; i < 3; ++i) {
        const auto admission = table.admission();
        EXPECT_TRUE(admission.enter);
        EXPECT_FALSE(admission.evict) << "connection " << i;
        // The ids are handed out in increasing order and start above zero, as the checks below
        // require.
        ids.push_back(table.add(kStart));
    }
    EXPECT_EQ(table.size(), 3u);
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
    EXPECT_NE(ids[0], 0u) << "0 is never a client";
    // At the cap the newcomer still enters, once another makes room.
    const auto admission = table.admission();
    EXPECT_TRUE(admission.enter);
    // At the cap, the answer is still to let the newcomer in, and it names whom to close. Here
    // that is the oldest, since none of the three has a request yet.
    EXPECT_EQ(admission.evict, ids[0]);
    EXPECT_EQ(table.size(), 3u) << "the table only answers; the port closes";
}

TEST(ConnectionTable, TheOldestWithoutAWholeRequestMakesRoomFirst) {
    auto table = table_with(4);
    // An empty table has no victim.
    EXPECT_EQ(table.eviction_victim(), std::nullopt);
    const ClientId answered = add_delivered(table);
    const ClientId oldest_idle = table.add(kStart);
    const ClientId delivered = add_delivered(table);
    const ClientId younger_idle = table.add(kStart);
    // younger_idle holds part of a head, and that still counts as not having a whole request.
    ASSERT_EQ(table.received(younger_idle, kUnfinished).step, Step::read_on);

    // answered is older, but it has its request, so the oldest connection without one is chosen.
    EXPECT_EQ(table.admission().evict, oldest_idle);
    ASSERT_TRUE(table.remove(oldest_idle));
    EXPECT_EQ(table.admission().evict, std::nullopt) << "below the cap again";
    // eviction_victim does not depend on the cap. It still names a victim when the table is below
    // the cap.
    EXPECT_EQ(table.eviction_victim(), younger_idle);

    // Once every one has its request in, the oldest of all.
    ASSERT_EQ(table.received(younger_idle, "Host: h\r\n\r\n").step, Step::deliver);
    // With every connection delivered, the rule falls back to the oldest by order of adding.
    EXPECT_EQ(table.eviction_victim(), answered);
    ASSERT_TRUE(table.remove(answered));
    EXPECT_EQ(table.eviction_victim(), delivered);
}

TEST(ConnectionTable, OneToldToCloseNoLongerWaitsForItsRequest) {
    auto table = table_with(3);
    const ClientId delivered = add_delivered(table);
    const ClientId closing = table.add(kStart);
    const ClientId idle = table.add(kStart);
    // Output can be queued on a connection that never had a request delivered.
    ASSERT_EQ(table.queue_output(closing, "bye"), ConnectionTable::Queued::start_writing);
    ASSERT_EQ(table.disconnect(closing), ConnectionTable::Disconnect::after_output);
    // closing has no request, but once it has been told to disconnect it is passed over in favour
    // of idle.
    EXPECT_EQ(table.eviction_victim(), idle);
    ASSERT_TRUE(table.remove(idle));
    EXPECT_EQ(table.eviction_victim(), delivered) << "then the oldest of all";
}

// --- reading and delivery ---------------------------------------------------

TEST(ConnectionTable, ARequestIsDeliveredOnceWhenWhole) {
    auto table = table_with(8);
    const ClientId id = table.add(kStart);
    const std::string get = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
    // The first 10 bytes, then bytes 10 to 40, complete only the head. The 11-byte body is still
    // missing.
    EXPECT_EQ(table.received(id, kPost.substr(0, 10)).step, Step::read_on);
    EXPECT_EQ(table.received(id, kPost.substr(10, 30)).step, Step::read_on);
    EXPECT_FALSE(table.delivered(id));
    // The rest of it, and the next request in the same bytes.
    auto arrival = table.received(id, kPost.substr(40) + get);
    ASSERT_EQ(arrival.step, Step::deliver);
    // Only the POST is returned. The GET that arrived in the same bytes is neither returned nor
    // held, as held and buffered show.
    EXPECT_EQ(arrival.request, kPost);
    EXPECT_TRUE(table.delivered(id));
    EXPECT_EQ(table.held(id), 0u);
    EXPECT_EQ(table.buffered(), 0u);
    // Whatever comes later is dropped, not held.
    for (int i = 0; i < 2; ++i) {
        arrival = table.received(id, get);
        EXPECT_EQ(arrival.step, Step::read_on);
        EXPECT_EQ(arrival.request, "");
    }
    EXPECT_EQ(table.held(id), 0u);
    EXPECT_EQ(table.buffered(), 0u);
    // After delivery the connection is still read, but what it reads is not kept.
    EXPECT_TRUE(table.reading(id));
}

TEST(ConnectionTable, TooLargeRequestsAreClosed) {
    const std::string cases[] = {
        std::string(2000, 'a'),                             // no blank line within the head limit
        "POST / HTTP/1.1\r\nContent-Length: 4096\r\n\r\n",  // body over the limit
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",    // unreadable length
    };
    for (const auto& request : cases) {
        // A fresh table for each case, so one closing cannot affect the next.
        auto table = table_with(8);
        const ClientId id = table.add(kStart);
        EXPECT_EQ(table.received(id, request).step, Step::close) << request.substr(0, 40);
        EXPECT_FALSE(table.delivered(id));
    }
}

TEST(ConnectionTable, APeerEndClosesOnlyWhatHasNoRequest) {
    auto table = table_with(8);
    const ClientId delivered = add_delivered(table);
    const ClientId partial = table.add(kStart);
    // 3 of the 10 body bytes have arrived, so the request is not whole.
    ASSERT_EQ(table.received(partial, "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc").step, Step::read_on);
    const ClientId silent = table.add(kStart);
    // Only a connection whose request was delivered survives the peer's end.
    EXPECT_FALSE(table.close_at_peer_end(delivered)) << "its answer is still to come";
    EXPECT_TRUE(table.close_at_peer_end(partial));
    EXPECT_TRUE(table.close_at_peer_end(silent));
}

// --- buffer accounting ------------------------------------------------------

TEST(ConnectionTable, BufferedBytesAreCountedPerConnectionAndBoundedInAll) {
    // The bound is 1000 bytes across all connections. Here the head is 41 bytes.
    auto table = table_with(8, 1000);
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 1500\r\n\r\n";
    const ClientId holder = table.add(kStart);
    // 41 head bytes plus 659 body bytes make 700, short of the 1500-byte body.
    ASSERT_EQ(table.received(holder, head + std::string(700 - head.size(), 'a')).step, Step::read_on);
    EXPECT_EQ(table.held(holder), 700u);
    EXPECT_EQ(table.buffered(), 700u);

    const ClientId small = table.add(kStart);
    // The 40-byte head plus 5 body bytes gives 45, for 745 in all.
    ASSERT_EQ(table.received(small, kPost.substr(0, 45)).step, Step::read_on);
    EXPECT_EQ(table.held(small), 45u);
    EXPECT_EQ(table.buffered(), 745u);
    // A whole request leaves the count, even one past the bound.
    const ClientId whole = table.add(kStart);
    // 41 + 1500 = 1541 bytes are delivered in one call and never counted. That is why the total
    // stays at 745, even though 1541 is over the bound.
    ASSERT_EQ(table.received(whole, head + std::string(1500, 'w')).step, Step::deliver);
    EXPECT_EQ(table.buffered(), 745u);

    // One pushing the total past the bound is to be closed; the holder keeps its place.
    const ClientId pusher = table.add(kStart);
    // 745 + 255 = 1000. Reaching the bound exactly is still allowed.
    EXPECT_EQ(table.received(pusher, head + std::string(255 - head.size(), 'b')).step, Step::read_on)
        << "exactly at the bound";
    EXPECT_EQ(table.buffered(), 1000u);
    // One more byte would make 1001, so only the connection that crosses the bound is closed.
    EXPECT_EQ(table.received(pusher, "b").step, Step::close);
    ASSERT_TRUE(table.remove(pusher));
    EXPECT_EQ(table.buffered(), 745u);
    EXPECT_EQ(table.held(holder), 700u);

    // Removing or delivering gives the bytes back.
    ASSERT_TRUE(table.remove(small));
    EXPECT_EQ(table.buffered(), 700u);
    // 700 − 41 = 659 body bytes are already held, so 841 more complete the body, and delivery
    // releases all 700.
    ASSERT_EQ(table.received(holder, std::string(1500 - (700 - head.size()), 'a')).step, Step::deliver);
    EXPECT_EQ(table.held(holder), 0u);
    EXPECT_EQ(table.buffered(), 0u);
}

// --- writing and closing ----------------------------------------------------

TEST(ConnectionTable, OutputIsWrittenInOrderAndClosesWhenAsked) {
    using Queued = ConnectionTable::Queued;
    using Written = ConnectionTable::Written;
    using Disconnect = ConnectionTable::Disconnect;
    auto table = table_with(8);
    const ClientId id = add_delivered(table);
    // With nothing pending, the first chunk starts writing and the second queues behind it.
    EXPECT_EQ(table.queue_output(id, "part1|"), Queued::start_writing);
    EXPECT_EQ(table.queue_output(id, "part2"), Queued::behind_earlier);
    EXPECT_EQ(table.output(id), "part1|part2");
    // 4 of the 11 bytes go out, so "part" is dropped and 7 bytes remain.
    EXPECT_EQ(table.wrote(id, 4), Written::more);
    EXPECT_EQ(table.output(id), "1|part2");
    // Output is still pending, so the close waits for it, and reading stops at once.
    EXPECT_EQ(table.disconnect(id), Disconnect::after_output);
    EXPECT_FALSE(table.reading(id));
    EXPECT_EQ(table.queue_output(id, "after close"), Queued::ignored);
    EXPECT_EQ(table.disconnect(id), Disconnect::ignored);
    // The last 7 bytes empty the queue. Because the connection was told to disconnect, the answer
    // is to close.
    EXPECT_EQ(table.wrote(id, 7), Written::all_then_close);
    EXPECT_EQ(table.output(id), "");

    // Written out and not told to close: it stays; told then, it closes at once.
    const ClientId other = add_delivered(table);
    EXPECT_EQ(table.queue_output(other, "answer"), Queued::start_writing);
    EXPECT_EQ(table.wrote(other, 6), Written::all);
    // The queue emptied, so the next chunk starts writing again rather than queuing.
    EXPECT_EQ(table.queue_output(other, "more"), Queued::start_writing) << "nothing was left to write";
    EXPECT_EQ(table.wrote(other, 4), Written::all);
    EXPECT_TRUE(table.reading(other));
    // With nothing pending, a disconnect closes at once.
    EXPECT_EQ(table.disconnect(other), Disconnect::close_now);
}

TEST(ConnectionTable, RemovedOrUnknownConnectionsAreNotFound) {
    auto table = table_with(8);
    const ClientId id = add_delivered(table);
    const ClientId kept = table.add(kStart);
    EXPECT_TRUE(table.remove(id));
    EXPECT_FALSE(table.remove(id));
    // A removed id, 0 and an id never handed out all give the same answers as a connection that
    // does not exist.
    for (ClientId gone : {id, ClientId{0}, ClientId{99}}) {
        EXPECT_FALSE(table.contains(gone));
        EXPECT_EQ(table.received(gone, kPost).step, Step::close);
        EXPECT_EQ(table.queue_output(gone, "x"), ConnectionTable::Queued::ignored);
        EXPECT_EQ(table.disconnect(gone), ConnectionTable::Disconnect::ignored);
        EXPECT_FALSE(table.reading(gone));
        EXPECT_EQ(table.deadline(gone), std::nullopt);
    }
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.contains(kept));
    EXPECT_EQ(table.eviction_victim(), kept);
    // kept's deadline is kStart + 30 s, well before the hour, and removed ids do not appear.
    EXPECT_EQ(table.expired(kStart + 1h), std::vector<ClientId>{kept});
}

// --- deadlines --------------------------------------------------------------

TEST(ConnectionTable, ConnectionsExpireInTheOrderOfTheirDeadlines) {
    auto table = table_with(8);
    // Arrival times out of step with the ids, as a clock passed in may give.
    const ClientId late = table.add(kStart + 10s);
    const ClientId early = table.add(kStart);
    const ClientId middle = table.add(kStart + 5s);
    const ClientId same = table.add(kStart + 5s);
    EXPECT_EQ(table.deadline(early), kStart + 30s);
    EXPECT_EQ(table.deadline(late), kStart + 40s);

    struct Case {
        std::chrono::milliseconds after_start;
        std::vector<ClientId> expired;
    } cases[] = {
        {0ms, {}},
        {29999ms, {}},
        {30000ms, {early}},                 // the deadline itself is up
        {35000ms, {early, middle, same}},   // equal deadlines in arrival order
        {60000ms, {early, middle, same, late}},
    };
    // expired only reports and does not remove. That is why each later row repeats the ids of the
    // rows before it.
    for (const Case& c : cases)
        EXPECT_EQ(table.expired(kStart + c.after_start), c.expired) << c.after_start.count() << " ms";

    ASSERT_TRUE(table.remove(early));
    ASSERT_TRUE(table.remove(same));
    // Removed connections drop out of the list, and the rest keep deadline order.
    EXPECT_EQ(table.expired(kStart + 60s), (std::vector<ClientId>{middle, late}));
    // Eviction still goes by arrival.
    EXPECT_EQ(table.eviction_victim(), late);
}

} // namespace
} // namespace gw
