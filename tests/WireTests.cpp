// What goes on the wire: golden reports written out by hand from OSC 1.0 and the report layout,
// and the wire log that shows them.
#include "FakeLink.h"
#include "TestHelpers.h"

#include "link/AmpCommands.h"
#include "link/OscCom.h"
#include "link/WireLog.h"

#include <cctype>
#include <fstream>
#include <sstream>

using testing_helpers::FreshTree;
using testing_helpers::TempFolder;

namespace
{
/** "00 0c '/info' 000000": hex bytes, and quoted text as its ASCII bytes; zeros to 64 bytes. */
std::vector<std::uint8_t> reportFrom (const std::string& notation)
{
    // Digits are read in pairs whether or not spaces separate them, and a quoted run is copied
    // byte for byte. Quotes must be closed and hex digits paired. Everything else, such as a
    // space, only separates.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < notation.size();)
    {
        const char c = notation[i];
        if (c == '\'')
        {
            // Quoted text gets no terminator or padding of its own, so the notation has to spell
            // out each zero byte that OSC puts after a string.
            const auto end = notation.find ('\'', i + 1);
            for (std::size_t k = i + 1; k < end; ++k)
                bytes.push_back (static_cast<std::uint8_t> (notation[k]));
            i = end + 1;
        }
        else if (std::isxdigit (static_cast<unsigned char> (c)))
        {
            // A lone digit at the very end still counts as a byte: the last "0" in "00 0a '/info'
            // 000000 ',' 0" gives 00, and stepping by two then ends the loop.
            bytes.push_back (static_cast<std::uint8_t> (std::stoi (notation.substr (i, 2), nullptr, 16)));
            i += 2;
        }
        else
        {
            ++i;
        }
    }
    // The notation stops at the packet's end, but the tests compare or decode whole reports, so
    // the rest is filled with zeros.
    bytes.resize (hidReportSize, 0);
    return bytes;
}

// Two lowercase digits per byte with no separators, the same form the log uses, so the result can
// be compared with a log line directly.
std::string hex (const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    // Room for two digits and the terminating null.
    char pair[3];
    for (auto b : bytes)
    {
        std::snprintf (pair, sizeof (pair), "%02x", b);
        text += pair;
    }
    return text;
}

/** A session on a fake amplifier that has been opened (and sent "/info"), driven by hand. */
struct WireFixture : FakeLink
{

    explicit WireFixture (WireLog* log = nullptr)
    {
        // The device must be listed and the log attached before the first pass, because that pass
        // already writes "/info" and the log tests expect to find it.
        hid.devices = { { "/dev/amp" } };
        com.transport().wireLog = log;
        com.transport().runPass(); // opens and writes "/info"
        // No answer from the fake device is played here. The state that follows an answered
        // "/info" is set directly, so a test can go straight to sending its own message.
        com.transport().infoAnswered = true;
        com.sessionActive = true;
        com.online = 1;
    }

    /** The report the queue head became. */
    std::vector<std::uint8_t> sendHead()
    {
        // The session pass has to come first, as it hands the queue head to the transport, and the
        // transport pass then writes it. The result is the newest report written, so a call that
        // sends nothing would return the one before it.
        com.sessionPass();
        com.transport().runPass();
        return hid.written.back().report;
    }
};

struct GoldenCase
{
    // Printed when a case fails. The exact text "/info" also makes the loop look at the report the
    // constructor wrote.
    const char* what;
    // Puts one message in the queue, either through the fixture's com or by setting parameters in
    // the tree and calling their send.
    std::function<void (WireFixture&, Croot&)> act;
    const char* expected;
};
} // namespace

// GoogleTest builds this fixture once per test, not once per table row. Rows therefore share a
// tree, and each one that sends parameters sets every value it puts on the wire.
struct GoldenReports : FreshTree {};

// In the expected bytes, the first is 00, the second is the packet length without these two, and
// the packet follows. For "/info" that is 8 bytes of padded address and 4 of empty type tags, so
// 0c. A query is an address with empty type tags.
TEST_F (GoldenReports, EveryKindOfMessageIsTheExactReport)
{
    // Values on the parameters' grids that floats hold exactly; logarithmic ones at their low end.
    const GoldenCase cases[] = {
        { "/info", [] (WireFixture&, Croot&) {}, "00 0c '/info' 000000 ',' 000000" },
        { "query /ampmode", [] (WireFixture& f, Croot&) { f.com.queuePacket (OscPacket::build ("/ampmode")); },
          "00 10 '/ampmode' 00000000 ',' 000000" },
        { "query peq", [] (WireFixture& f, Croot& r) { f.com.queuePacket (OscPacket::build (r.channels[0]->peq->bands[0]->getAddress())); },
          "00 18 '/channel/1/peq/1' 00000000 ',' 000000" },
        { "query xover side", [] (WireFixture& f, Croot& r) { f.com.queuePacket (OscPacket::build (r.channels[0]->xover->hp->getAddress())); },
          "00 18 '/channel/1/xover/hp' 00 ',' 000000" },
        { "query xover gain", [] (WireFixture& f, Croot& r) { f.com.queuePacket (OscPacket::build (r.channels[0]->xover->gain->getAddress())); },
          "00 1c '/channel/1/xover/gain' 000000 ',' 000000" },
        { "query deq comp", [] (WireFixture& f, Croot& r) { f.com.queuePacket (OscPacket::build (r.channels[0]->deq->bands[0]->comp->getAddress())); },
          "00 1c '/channel/1/deq/1/comp' 000000 ',' 000000" },
        { "query deq time", [] (WireFixture& f, Croot& r) { f.com.queuePacket (OscPacket::build (r.channels[0]->deq->bands[0]->time->getAddress())); },
          "00 1c '/channel/1/deq/1/time' 000000 ',' 000000" },
        { "query deq filt", [] (WireFixture& f, Croot& r) { f.com.queuePacket (OscPacket::build (r.channels[0]->deq->bands[0]->filt->getAddress())); },
          "00 1c '/channel/1/deq/1/filt' 000000 ',' 000000" },
        { "query delay", [] (WireFixture& f, Croot& r) { f.com.queuePacket (OscPacket::build (r.channels[0]->delay->getAddress())); },
          "00 18 '/channel/1/delay' 00000000 ',' 000000" },
        { "query limiter", [] (WireFixture& f, Croot& r) { f.com.queuePacket (OscPacket::build (r.channels[0]->limiter->getAddress())); },
          "00 18 '/channel/1/limiter' 0000 ',' 000000" },

        { "ampmode BRIDGE (2 pad bytes)",
          [] (WireFixture&, Croot& r) { r.ampmode->mode->setPosition (4); r.ampmode->send (r.ampmode->getAddress()); },
          "00 18 '/ampmode' 00000000 ',s' 0000 'BRIDGE' 0000" },
        { "peq HS6 20 Hz +4.5 dB Q 0.1 (1 pad byte)",
          [] (WireFixture&, Croot& r) {
              auto& b = *r.channels[0]->peq->bands[0];
              // Positions are grid steps, not values: gain position 39 goes out as 40900000, which
              // is 4.5. The length is 20 for the address, 8 for the tags, 4 for "HS6" and 12 for
              // three floats: 44, or 2c.
              b.type->setPosition (4); b.freq->setPosition (0); b.gain->setPosition (39); b.qual->setPosition (0);
              b.send (b.getAddress()); },
          "00 2c '/channel/1/peq/1' 00000000 ',sfff' 000000 'HS6' 00 41a00000 40900000 3dcccccd" },
        { "xover hp BUT48 20 Hz (3 pad bytes)",
          [] (WireFixture&, Croot& r) {
              auto& s = *r.channels[0]->xover->hp;
              s.type->setPosition (9); s.freq->setPosition (0); s.send (s.getAddress()); },
          "00 24 '/channel/1/xover/hp' 00 ',sf' 00 'BUT48' 000000 41a00000" },
        { "xover lp LR24 20 Hz (4 pad bytes)",
          [] (WireFixture&, Croot& r) {
              auto& s = *r.channels[0]->xover->lp;
              // "LR24" already fills four bytes, but an OSC string needs at least one terminating
              // zero, so a whole extra group of four follows.
              s.type->setPosition (8); s.freq->setPosition (0); s.send (s.getAddress()); },
          "00 24 '/channel/1/xover/lp' 00 ',sf' 00 'LR24' 00000000 41a00000" },
        { "xover gain -2.5 dB",
          [] (WireFixture&, Croot& r) { auto& g = *r.channels[0]->xover->gain; g.gain->setPosition (95); g.send (g.getAddress()); },
          "00 20 '/channel/1/xover/gain' 000000 ',f' 0000 c0200000" },
        { "deq comp +6 dB -20 dB 5:1",
          [] (WireFixture&, Croot& r) {
              auto& c = *r.channels[0]->deq->bands[0]->comp;
              // The floats go out in the order make-up gain, threshold, ratio: 40c00000 is 6,
              // c1a00000 is -20 and 40a00000 is 5.
              c.mgain->setPosition (42); c.thres->setPosition (40); c.ratio->setPosition (6); c.send (c.getAddress()); },
          "00 2c '/channel/1/deq/1/comp' 000000 ',fff' 00000000 40c00000 c1a00000 40a00000" },
        { "deq time 10.5 ms 100 ms",
          [] (WireFixture&, Croot& r) {
              auto& t = *r.channels[0]->deq->bands[0]->time;
              t.att->setPosition (21); t.rel->setPosition (32); t.send (t.getAddress()); },
          "00 24 '/channel/1/deq/1/time' 000000 ',ff' 00 41280000 42c80000" },
        { "deq filt BP 20 Hz Q 0.1 (2 pad bytes)",
          [] (WireFixture&, Croot& r) {
              auto& t = *r.channels[0]->deq->bands[0]->filt;
              t.type->setPosition (1); t.freq->setPosition (0); t.qual->setPosition (0); t.send (t.getAddress()); },
          "00 2c '/channel/1/deq/1/filt' 000000 ',sff' 00000000 'BP' 0000 41a00000 3dcccccd" },
        { "delay 12.5 ms 180 degrees",
          [] (WireFixture&, Croot& r) {
              auto& d = *r.channels[0]->delay;
              // The two arguments differ in type: position 1250 becomes the float 12.5 (41480000),
              // while 180 travels as the integer b4.
              d.del->setPosition (1250); d.pol->setPosition (180); d.send (d.getAddress()); },
          "00 20 '/channel/1/delay' 00000000 ',fi' 00 41480000 000000b4" },
        { "limiter 0.1 V 100 ms 250 ms",
          [] (WireFixture&, Croot& r) {
              auto& l = *r.channels[0]->limiter;
              // The wire order is threshold, release, hold, so 100 ms (42c80000) comes before 250
              // ms (437a0000).
              l.thres->setPosition (0); l.rel->setPosition (32); l.hold->setPosition (100); l.send (l.getAddress()); },
          "00 28 '/channel/1/limiter' 0000 ',fff' 00000000 3dcccccd 42c80000 437a0000" },

        { "/meter", [] (WireFixture& f, Croot&) { f.com.requestMeters(); }, "00 10 '/meter' 0000 ',f' 0000 41200000" },
        { "/preset/save", [] (WireFixture& f, Croot&) { f.com.sendPresetMessage ("/preset/save", 5, 1, "LIVE"); },
          "00 28 '/preset/save' 00000000 ',iis' 00000000 00000005 00000001 'LIVE' 00000000" },
        { "/lock ABCD (first character in the lowest byte)",
          [] (WireFixture& f, Croot&) { f.com.sendIntMessage ("/lock", amp::packLockCode ("ABCD")); },
          "00 10 '/lock' 000000 ',i' 0000 44434241" },
        { "/ampname (3 pad bytes)", [] (WireFixture& f, Croot&) { f.com.sendAmpName ("Stage"); },
          "00 18 '/ampname' 00000000 ',s' 0000 'Stage' 000000" },
    };

    for (const auto& c : cases)
    {
        WireFixture wire; // fresh, so the bytes after the packet are the zeros of a new buffer
        c.act (wire, root());
        // The "/info" row queues nothing itself, since its report was written while the fixture
        // was being built.
        const auto report = std::string (c.what) == "/info" ? wire.hid.written.front().report : wire.sendHead();
        // Comparing hex text covers all 64 bytes and makes a mismatch readable in the test output.
        EXPECT_EQ (hex (report), hex (reportFrom (c.expected))) << c.what;
    }
}

TEST_F (GoldenReports, BytesAfterThePacketAreLeftFromTheReportBefore)
{
    WireFixture wire;
    wire.com.sendAmpName ("Stage");
    wire.sendHead();
    // The first message is acknowledged, by its name without the slash, before the next is queued,
    // so that the second sendHead puts out "/lock".
    wire.com.acknowledge ("ampname");
    wire.com.sendIntMessage ("/lock", 0);
    const auto report = wire.sendHead();
    // "/lock" takes 8 bytes of address, 4 of tags and 4 of integer. The old text began at packet
    // byte 16, right where the new packet ends, so only the length byte tells a reader where to
    // stop.
    EXPECT_EQ (report[1], 16);
    // "/ampname" was 24 bytes: its bytes 16..23 ("Stage" and padding) are still there.
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (report.data() + 2 + 16), 5), "Stage");
}

//==============================================================================
struct WireLogTest : FreshTree {};

TEST_F (WireLogTest, LineShowsTimeDirectionAllBytesAndTheGroupAsPresetTextWritesIt)
{
    auto& band = *root().channels[0]->peq->bands[2];
    band.type->setPosition (1);
    band.freq->setValue (1000.0f);
    band.gain->setValue (-3.5f);
    band.qual->setValue (2.0f);

    WireFixture wire;
    band.send (band.getAddress());
    const auto report = wire.sendHead();

    char arguments[64];
    band.writeText (arguments, sizeof (arguments));
    // No space is added between the type tags and the arguments, so it has to come from those
    // parts themselves.
    const std::string presetLine = std::string (band.getAddress()) + " " + band.typeTags() + arguments;

    // The time is in milliseconds since 1970, so 1234 reads as 00:00:01.234 and 86400000, a full
    // day, as midnight on 2 January. The 27 characters compared below are the 24 of the timestamp
    // and the 3 of the direction mark.
    const auto line = WireLog::formatLine (1234, WireLog::Direction::toAmplifier, report.data());
    EXPECT_EQ (line, "1970-01-01T00:00:01.234Z > " + hex (report) + " " + presetLine);
    EXPECT_EQ (WireLog::formatLine (86400000, WireLog::Direction::fromAmplifier, report.data()).substr (0, 27),
               "1970-01-02T00:00:00.000Z < ");
}

TEST_F (WireLogTest, DecodesCommandsAndMarksWhatIsNoMessage)
{
    struct Case { const char* notation; const char* decoded; };
    // A lone "?" stands for a report that cannot be decoded at all. In the last row the message is
    // valid and each control character becomes a "?", which keeps a line break in a name from
    // splitting the log line. In the cut-short row, the 24 bytes are used up before the third
    // argument.
    const Case cases[] = {
        { "00 0c '/info' 000000 ',' 000000", "/info" },
        { "00 10 '/meter' 0000 ',f' 0000 41200000", "/meter f 10" },
        { "00 18 '/info' 000000 ',sis' 00000000 'AB' 0000 00000001", "?" },           // cut short
        { "00 28 '/preset/name' 00000000 ',iis' 00000000 00000003 00000000 'SPEECH' 0000", "/preset/name iis 3 0 SPEECH" },
        { "00 10 '/lock' 000000 ',i' 0000 44434241", "/lock i 1145258561" },
        { "00 3f '/info'", "?" },                                                      // length byte over 62
        { "00 0a '/info' 000000 ',' 0", "?" },                                          // not a multiple of 4
        { "00 0c 'info' 0000 ',' 000000", "?" },                                        // no leading '/'
        { "00 10 '/x' 00 ',b' 0000 00000000", "?" },                                    // a blob
        { "00 14 '/channel/1/peq/1' 00000000", "?" },                                   // no type tags
        { "00 14 '/ampname' 00000000 ',s' 0000 0a07 0000", "/ampname s ??" },          // control characters
    };
    for (const auto& c : cases)
        EXPECT_EQ (WireLog::decodeReport (reportFrom (c.notation).data()), c.decoded) << c.notation;
}

TEST_F (WireLogTest, TransportLogsEveryReportWrittenAndRead)
{
    TempFolder temp;
    const auto file = temp.file ("wire.log").getFullPathName().toStdString();
    // The temporary stream closes at the end of this statement, so the line is in the file before
    // the log opens it.
    std::ofstream (file) << "earlier line\n";
    {
        // Declared before the fixture, so it is destroyed after it and the transport's pointer
        // stays valid. Leaving the block also finishes the log before the file is read back.
        WireLog log (file);
        ASSERT_TRUE (log.isOpen());
        WireFixture wire (&log); // opens and writes "/info"
        // One decodable report and one whose length byte, 63, exceeds the 62 bytes a report can
        // carry. Both must be logged, the second with its bytes and a "?".
        wire.hid.input.push_back (reportFrom ("00 14 '/speaker' 00000000 ',i' 0000 00000008"));
        wire.hid.input.push_back (reportFrom ("00 3f '/bad'"));
        wire.com.transport().runPass();
        wire.com.transport().runPass();
    }

    std::ifstream in (file);
    std::vector<std::string> lines;
    for (std::string line; std::getline (in, line);)
        lines.push_back (line);
    ASSERT_EQ (lines.size(), 4u);
    EXPECT_EQ (lines[0], "earlier line"); // appended, never truncated
    // These digits are 00, the length 0c, "/info" in ASCII and its three padding zeros.
    EXPECT_NE (lines[1].find (" > 000c2f696e666f000000"), std::string::npos);
    EXPECT_EQ (lines[1].substr (lines[1].size() - 6), " /info");
    EXPECT_NE (lines[2].find (" < "), std::string::npos);
    EXPECT_EQ (lines[2].substr (lines[2].size() - 13), " /speaker i 8");
    EXPECT_EQ (lines[3].substr (lines[3].size() - 2), " ?");
    // Timestamp, direction mark, 64 bytes as two digits each, and " /info".
    EXPECT_EQ (lines[1].size(), 24u + 3u + 128u + 6u);
}

TEST_F (WireLogTest, AFullQueueDropsAndCountsInsteadOfWaiting)
{
    TempFolder temp;
    const auto file = temp.file ("wire.log").getFullPathName().toStdString();
    const auto report = reportFrom ("00 0c '/info' 000000 ',' 000000");
    const int total = 20000;
    std::uint64_t dropped = 0;
    {
        WireLog log (file);
        for (int i = 0; i < total; ++i)
            log.record (WireLog::Direction::toAmplifier, report.data());
        // Read after the last record call, so no later drop can be missing from the count.
        dropped = log.droppedLines();
    }
    // Only some loss is required, because how many lines fit depends on how quickly the queue is
    // emptied during the loop.
    EXPECT_GT (dropped, 0u);

    std::ifstream in (file);
    int reports = 0;
    std::uint64_t droppedSaid = 0;
    for (std::string line; std::getline (in, line);)
    {
        // A line with " # " gives a number of dropped lines instead of a report. There may be
        // several, so they are summed; stoull stops at the first character after the digits.
        if (line.find (" # ") != std::string::npos)
            droppedSaid += std::stoull (line.substr (line.find (" # ") + 3));
        else
            ++reports;
    }
    // Every record call must end up either as a line or in the drop count: with 5000 dropped,
    // exactly 15000 report lines must be in the file.
    EXPECT_EQ (static_cast<std::uint64_t> (reports) + dropped, static_cast<std::uint64_t> (total));
    EXPECT_EQ (droppedSaid, dropped);
}

TEST (WireLogFile, ALogThatCannotBeOpenedIsANoOp)
{
    // The parent folder does not exist, so opening fails. Recording and flushing must still return
    // normally, and the discarded report does not count as dropped, which is kept for a full
    // queue.
    WireLog log ("/nonexistent-folder/wire.log");
    EXPECT_FALSE (log.isOpen());
    const std::uint8_t report[hidReportSize] = {};
    log.record (WireLog::Direction::toAmplifier, report);
    log.flush();
    EXPECT_EQ (log.droppedLines(), 0u);
}
