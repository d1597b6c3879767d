/*
 * Tests how messages are put into envelopes. pack_to_envelope turns a spike or synaptic-impact
 * message variant into a FlatBuffers buffer with a type tag, and extract_from_envelope reads it
 * back or throws std::logic_error. In-process round trips check every field. EnvelopePeer runs an
 * external Python reader and writer through a jobs file, to check the byte format in both
 * directions. Other tests build buffers by hand to pin the layout, and to feed in unknown tags,
 * missing tables, misaligned storage, truncated or randomly altered bytes, and out-of-range output
 * types; the last test pins the trace log.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <message_envelope_generated.h>
#include <ryn/core/messaging/message_envelope.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../impl/messaging/envelope_marshal.h"
#include "log_capture.h"
#include "messaging_test_support.h"

namespace ryn::core::messaging {
namespace {

using ryn::synapse_traits::OutputType;
using testing::fixed_uid;

// Compile-time checks on the generated struct sizes and alignment. The layout test reads 24 bytes
// per impact, and the alignment test computes the vector size from the same figure.
static_assert(sizeof(marshal::UID) == 16);
static_assert(sizeof(marshal::MessageHeader) == 24 && alignof(marshal::MessageHeader) == 8);
static_assert(sizeof(marshal::SynapticImpact) == 24 && alignof(marshal::SynapticImpact) == 8);
static_assert(sizeof(ryn::synapse_traits::marshal::OutputType) == 1);

// Lowercase hex of every tag byte, two digits per byte, which is the form the peer prints and
// parses.
std::string hex(const UID& uid) {
    std::string text;
    for (const auto byte : uid.tag) {
        text += fmt::format("{:02x}", byte);
    }
    return text;
}

// The peer's one-line text of a message (see envelope_peer.py).
std::string peer_text(const SpikeMessage& message) {
    // Neuron indexes are joined with commas; an empty list prints "indexes=" with nothing after
    // it.
    return fmt::format("spike sender={} time={} indexes={}", hex(message.header_.sender_uid_),
                       message.header_.send_time_, fmt::join(message.neuron_indexes_, ","));
}

// Each impact value is printed as its float bit pattern read as a 32-bit unsigned integer, so text
// comparison is exact with no decimal rounding, even for -2.25e-7f. The forcing marker is passed
// in, so a test can ask the peer to store any marker, "false" included.
std::string peer_text(const SynapticImpactMessage& message, const std::string& forcing) {
    std::vector<std::string> impacts;
    for (const auto& impact : message.impacts_) {
        impacts.push_back(fmt::format("{}/{}/{}/{}/{}", impact.connection_index_,
                                      std::bit_cast<std::uint32_t>(impact.impact_value_),
                                      static_cast<int>(impact.synapse_type_),
                                      impact.presynaptic_neuron_index_,
                                      impact.postsynaptic_neuron_index_));
    }
    return fmt::format("impact sender={} time={} pre={} post={} forcing={} impacts={}",
                       hex(message.header_.sender_uid_), message.header_.send_time_,
                       hex(message.presynaptic_population_uid_),
                       hex(message.postsynaptic_population_uid_), forcing, fmt::join(impacts, ";"));
}

// A message holds only a bool, so false maps to "absent", which is what the peer reports for a
// flag that was never stored.
std::string peer_text(const SynapticImpactMessage& message) {
    return peer_text(message, message.is_forcing_ ? "true" : "absent");
}

// Runs the independent reader and writer in Debian's interpreter, one batch of jobs at a time.
class EnvelopePeer {
public:
    // Each instance works in its own temporary directory, named from a default-constructed UID.
    // The destructor removes that directory together with every job, envelope and output file in
    // it.
    EnvelopePeer()
        : directory_(std::filesystem::temp_directory_path() /
                     fmt::format("ryn-envelope-{}", static_cast<std::string>(UID()))) {
        std::filesystem::create_directory(directory_);
    }
    ~EnvelopePeer() { std::filesystem::remove_all(directory_); }

    // Writes each envelope to its own file, then runs the peer once for the whole batch. The
    // result has one text line per envelope, in input order.
    std::vector<std::string> decode(const std::vector<std::vector<std::uint8_t>>& envelopes) {
        std::vector<std::string> jobs;
        for (const auto& envelope : envelopes) {
            const auto file = next_file();
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(envelope.data()),
                       static_cast<std::streamsize>(envelope.size()));
            jobs.push_back("decode " + file.string());
        }
        return run(jobs);
    }

    // Each text becomes an envelope tagged by its kind, or by the given tag when not negative.
    std::vector<std::vector<std::uint8_t>> encode(const std::vector<std::string>& texts,
                                                  int tag = -1) {
        // A tag of "-" lets the peer choose the tag from the text's kind. After the run, each
        // output file is read back whole as raw bytes.
        std::vector<std::string> jobs;
        std::vector<std::filesystem::path> files;
        for (const auto& text : texts) {
            files.push_back(next_file());
            jobs.push_back(fmt::format("encode {} {} {}", files.back().string(),
                                       tag < 0 ? "-" : std::to_string(tag), text));
        }
        run(jobs);
        std::vector<std::vector<std::uint8_t>> envelopes;
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            envelopes.emplace_back(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
        }
        return envelopes;
    }

private:
    // Files are numbered 0.bin, 1.bin and so on, one counter for job, envelope and output files
    // alike, so no two collide within the directory.
    std::filesystem::path next_file() { return directory_ / fmt::format("{}.bin", files_++); }

    // Writes the jobs to a file, one per line, and runs python3 with the peer script, its module
    // directory (both from build macros) and that jobs file, capturing its stdout. A failed start
    // or a nonzero exit status throws. The output must have exactly one line per job, or the call
    // throws with the output included in the message.
    std::vector<std::string> run(const std::vector<std::string>& jobs) {
        const auto jobs_file = next_file();
        std::ofstream(jobs_file) << fmt::format("{}", fmt::join(jobs, "\n"));
        const std::string command =
            fmt::format("/usr/bin/python3 '{}' '{}' '{}'", RYN_ENVELOPE_PEER,
                        RYN_ENVELOPE_PYTHON_DIR, jobs_file.string());
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            throw std::runtime_error("cannot start " + command);
        }
        std::string output;
        char buffer[4096];
        // fread returns 0 at end of stream or on error, which ends the loop.
        while (const auto read = std::fread(buffer, 1, sizeof(buffer), pipe)) {
            output.append(buffer, read);
        }
        if (pclose(pipe) != 0) {
            throw std::runtime_error("failed: " + command);
        }
        std::vector<std::string> lines;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        if (lines.size() != jobs.size()) {
            throw std::runtime_error("unexpected output of " + command + ": " + output);
        }
        return lines;
    }

    std::filesystem::path directory_;
    int files_ = 0;
};

// Picks the peer_text overload for the variant's alternative; impacts use the one-argument form,
// which derives the forcing marker.
std::string text_of(const MessageVariant& message) {
    return std::visit([](const auto& alternative) { return peer_text(alternative); }, message);
}

// Every impact message shares the same sender, send time 9 and the same presynaptic and
// postsynaptic UIDs, so cases differ only in the forcing flag and the impacts.
SynapticImpactMessage make_impact_message(bool is_forcing, std::vector<SynapticImpact> impacts) {
    return {{fixed_uid(1), 9}, fixed_uid(0x40), fixed_uid(0x80), is_forcing, std::move(impacts)};
}

// The cases cover the largest 32-bit and 64-bit values, a repeated neuron index, a spike with
// UID(false), time at the 64-bit maximum and no indexes, a tiny negative impact value, and an
// empty impact list.
const std::vector<MessageVariant> round_trip_cases{
    SpikeMessage{{fixed_uid(1), 5}, {3, 7, 4294967295u, 3}},
    SpikeMessage{{UID(false), 18446744073709551615ULL}, {}},
    make_impact_message(
        true, {{12, 0.5f, OutputType::INHIBITORY_CURRENT, 3, 4},
               {18446744073709551615ULL, -2.25e-7f, OutputType::BLOCKING, 4294967295u, 0}}),
    make_impact_message(false, {{0, 0.0f, OutputType::DOPAMINE, 0, 0}}),
    make_impact_message(false, {}),
};

void expect_same_message(const MessageVariant& read, const MessageVariant& written) {
    // Asserting on the index first means the std::get calls below cannot throw because of a type
    // mismatch.
    ASSERT_EQ(read.index(), written.index());
    if (const auto* spike = std::get_if<SpikeMessage>(&written)) {
        EXPECT_EQ(std::get<SpikeMessage>(read), *spike);
        return;
    }
    const auto& expected = std::get<SynapticImpactMessage>(written);
    const auto& actual = std::get<SynapticImpactMessage>(read);
    EXPECT_EQ(actual, expected);
    // Equality ignores output types, so they are compared on their own.
    ASSERT_EQ(actual.impacts_.size(), expected.impacts_.size());
    for (std::size_t i = 0; i < actual.impacts_.size(); ++i) {
        EXPECT_EQ(actual.impacts_[i].synapse_type_, expected.impacts_[i].synapse_type_);
    }
}

TEST(MessageEnvelope, RoundTripsEveryField) {
    for (const auto& message : round_trip_cases) {
        expect_same_message(extract_from_envelope(pack_to_envelope(message)), message);
    }
}

TEST(MessageEnvelope, IndependentReaderDecodesWhatIsPacked) {
    std::vector<std::vector<std::uint8_t>> envelopes;
    for (const auto& message : round_trip_cases) {
        envelopes.push_back(pack_to_envelope(message));
    }
    // One peer run decodes all the envelopes packed in this process.
    const auto decoded = EnvelopePeer().decode(envelopes);
    for (std::size_t i = 0; i < round_trip_cases.size(); ++i) {
        // Vectors are always written, empty ones too.
        EXPECT_EQ(decoded[i], text_of(round_trip_cases[i]) + " vector=present");
    }
}

TEST(MessageEnvelope, ExtractsWhatAnIndependentWriterBuilt) {
    std::vector<std::string> texts;
    for (const auto& message : round_trip_cases) {
        texts.push_back(text_of(message));
    }
    // The peer builds envelopes from the text forms alone, and extraction must give back messages
    // equal to the originals, output types included.
    const auto envelopes = EnvelopePeer().encode(texts);
    for (std::size_t i = 0; i < round_trip_cases.size(); ++i) {
        expect_same_message(extract_from_envelope(envelopes[i]), round_trip_cases[i]);
    }
}

TEST(MessageEnvelope, ForcingFlagIsStoredOnlyWhenTrue) {
    EnvelopePeer peer;
    // On the packing side, a false flag is left out of the buffer and only true is written.
    const auto decoded = peer.decode({pack_to_envelope(make_impact_message(false, {})),
                                      pack_to_envelope(make_impact_message(true, {}))});
    EXPECT_NE(decoded[0].find("forcing=absent"), std::string::npos) << decoded[0];
    EXPECT_NE(decoded[1].find("forcing=true"), std::string::npos) << decoded[1];

    // An explicitly stored false reads as false, like an absent flag.
    const std::vector<std::string> stored{"absent", "false", "true"};
    std::vector<std::string> texts;
    for (const auto& forcing : stored) {
        texts.push_back(peer_text(make_impact_message(false, {}), forcing));
    }
    const auto envelopes = peer.encode(texts);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(std::get<SynapticImpactMessage>(extract_from_envelope(envelopes[i])).is_forcing_,
                  stored[i] == "true")
            << stored[i];
    }
}

// Pins the wire layout. The first four bytes are the root table's offset, read here as a
// little-endian 32-bit value, and the generated accessor must land at that offset. The spike and
// impact kinds must get their own tags, and the first impact struct is compared byte for byte with
// a fixed 24-byte pattern.
TEST(MessageEnvelope, LayoutOfTheBuffer) {
    const auto envelope = pack_to_envelope(make_impact_message(
        false, {{0x0102030405060708ULL, 1.0f, OutputType::BLOCKING, 0x11223344u, 0x55667788u}}));
    // The buffer begins with the root table's offset.
    const std::uint32_t root_offset = envelope[0] | envelope[1] << 8 | envelope[2] << 16 |
                                      static_cast<std::uint32_t>(envelope[3]) << 24;
    const auto* root = marshal::GetMessageEnvelope(envelope.data());
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(root), envelope.data() + root_offset);
    EXPECT_EQ(root->message_type(), marshal::Message_SynapticImpactMessage);
    EXPECT_EQ(marshal::GetMessageEnvelope(pack_to_envelope(SpikeMessage{}).data())->message_type(),
              marshal::Message_SpikeMessage);

    const auto* impact = root->message_as_SynapticImpactMessage()->impacts()->Get(0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(impact);
    const std::vector<std::uint8_t> expected{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                             0x00, 0x00, 0x80, 0x3f, 0x04, 0x00, 0x00, 0x00,
                                             0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 24), expected);
}

// Builds a valid spike message table but gives the envelope an arbitrary tag, so the tag is the
// only thing wrong. pack_internal returns the offset of the message table, which is stored as the
// union value.
std::vector<std::uint8_t> envelope_with_tag(std::uint8_t tag) {
    flatbuffers::FlatBufferBuilder builder;
    const auto message = pack_internal(builder, SpikeMessage{{fixed_uid(1), 1}, {1}});
    marshal::FinishMessageEnvelopeBuffer(
        builder, marshal::CreateMessageEnvelope(builder, static_cast<marshal::Message>(tag),
                                                flatbuffers::Offset<void>(message)));
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

// Tags 0, 3 and 255 are neither of the two known types. Each one must log an error line with its
// number and throw a logic_error with fixed text.
TEST(MessageEnvelope, UnknownTagsAreLoggedAndRejected) {
    for (const std::uint8_t tag : {0, 3, 255}) {
        const auto envelope = envelope_with_tag(tag);
        testing::LogCapture log;
        try {
            extract_from_envelope(envelope);
            FAIL() << "tag " << int{tag} << " accepted";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Unknown message type.");
        }
        EXPECT_EQ(log.text(), fmt::format("error Unknown message type {}.\n", tag));
    }
}

// Covers every truncation of a valid envelope, from zero bytes up to one byte short, a null
// pointer with size zero, a spike table with no header, and a union tag with no table. Each must
// throw std::logic_error; the log capture keeps the error lines out of the test output.
TEST(MessageEnvelope, MalformedBuffersAreRejectedWithoutReadingOutside) {
    testing::LogCapture quiet;
    const auto envelope =
        pack_to_envelope(make_impact_message(true, {{1, 1.0f, OutputType::BLOCKING, 2, 3}}));
    // Every truncation of a valid envelope.
    for (std::size_t size = 0; size < envelope.size(); ++size) {
        const std::vector<std::uint8_t> truncated(envelope.begin(), envelope.begin() + size);
        EXPECT_THROW(extract_from_envelope(truncated), std::logic_error) << size;
    }
    EXPECT_THROW(extract_from_envelope(nullptr, 0), std::logic_error);

    // A message table without its header.
    flatbuffers::FlatBufferBuilder builder;
    const auto headless = marshal::CreateSpikeMessage(
        builder, nullptr, builder.CreateVector(std::vector<std::uint32_t>{1}));
    marshal::FinishMessageEnvelopeBuffer(
        builder,
        marshal::CreateMessageEnvelope(builder, marshal::Message_SpikeMessage, headless.Union()));
    EXPECT_THROW(extract_from_envelope(builder.GetBufferPointer(), builder.GetSize()),
                 std::logic_error);

    // A tag without a message table.
    builder.Clear();
    marshal::FinishMessageEnvelopeBuffer(
        builder, marshal::CreateMessageEnvelope(builder, marshal::Message_SynapticImpactMessage));
    EXPECT_THROW(extract_from_envelope(builder.GetBufferPointer(), builder.GetSize()),
                 std::logic_error);
}

// ZeroMQ frames promise no alignment, and a conforming encoder may place the impact structs at
// any 4-byte boundary: neither may be read through a misaligned pointer (checked by UBSan).
TEST(MessageEnvelope, ReadsBuffersAndImpactStructsAtAnyAlignment) {
    const auto message = make_impact_message(
        true, {{1, 1.5f, OutputType::BLOCKING, 2, 3}, {4, -2.0f, OutputType::DOPAMINE, 5, 6}});
    const auto envelope = pack_to_envelope(message);
    // Copying into uint64 storage at a shift of 1 to 7 bytes means the buffer start is never
    // 8-byte aligned.
    for (std::size_t shift = 1; shift < 8; ++shift) {
        std::vector<std::uint64_t> storage(envelope.size() / 8 + 2);
        std::uint8_t* start = reinterpret_cast<std::uint8_t*>(storage.data()) + shift;
        std::memcpy(start, envelope.data(), envelope.size());
        EXPECT_EQ(std::get<1>(extract_from_envelope(start, envelope.size())), message) << shift;
    }

    // The impact vector copied to the end of the buffer, its length at an 8-byte boundary so
    // that its structs start 4 bytes past one, and the table's offset pointed at the copy.
    constexpr flatbuffers::voffset_t impacts_slot = 12;
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(
        marshal::GetMessageEnvelope(envelope.data())->message_as_SynapticImpactMessage());
    const std::uint8_t* field = table->GetAddressOf(impacts_slot);
    // The field holds an unsigned offset counted from the field's own address to the vector's
    // length prefix.
    const std::uint8_t* vector = field + flatbuffers::ReadScalar<flatbuffers::uoffset_t>(field);
    // The length prefix plus two 24-byte structs.
    const std::size_t vector_size = sizeof(flatbuffers::uoffset_t) + 2 * 24;
    std::vector<std::uint8_t> moved = envelope;
    // Padding to a multiple of 8 puts the copy at an 8-byte boundary and its structs 4 bytes past
    // it. For example, a 203-byte buffer pads to 208, the copy starts at 208 and the structs start
    // at 212.
    moved.resize((moved.size() + 7) / 8 * 8);
    const std::size_t vector_at = moved.size();
    moved.insert(moved.end(), vector, vector + vector_size);
    const std::size_t field_at = static_cast<std::size_t>(field - envelope.data());
    // The new offset is again counted from the field. Writing it in place leaves the original
    // vector as unreferenced bytes in the buffer.
    const auto offset = static_cast<flatbuffers::uoffset_t>(vector_at - field_at);
    std::memcpy(moved.data() + field_at, &offset, sizeof(offset));
    ASSERT_EQ((vector_at + sizeof(flatbuffers::uoffset_t)) % 8, 4u);
    EXPECT_EQ(std::get<1>(extract_from_envelope(moved)), message);
}

// A fixed seed makes the 2000 trials repeatable, and each trial overwrites 1 to 4 bytes (trial % 4
// + 1). Only std::logic_error is caught, so any other exception fails the test.
TEST(MessageEnvelope, RandomBytesNeverCrashTheReader) {
    testing::LogCapture quiet;
    std::mt19937 random(7);
    const auto valid =
        pack_to_envelope(make_impact_message(true, {{1, 1.0f, OutputType::BLOCKING, 2, 3}}));
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<std::uint8_t> bytes = valid;
        // Flip a few bytes of a valid envelope, so that most buffers get past the first checks.
        for (int flips = 1 + trial % 4; flips > 0; --flips) {
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        }
        try {
            extract_from_envelope(bytes);
        } catch (const std::logic_error&) {
        }
    }
}

// The text of an empty impact list is followed by one entry in the peer's impact form, so the peer
// writes a single impact whose output type is the given number. Extraction must reject each of
// these.
TEST(MessageEnvelope, OutputTypesOutsideTheEnumerationAreRejected) {
    const std::vector<int> output_types{-1, 5, 127};
    std::vector<std::string> texts;
    for (const int output_type : output_types) {
        texts.push_back(peer_text(make_impact_message(false, {})) +
                        fmt::format("0/0/{}/0/0", output_type));
    }
    const auto envelopes = EnvelopePeer().encode(texts);
    testing::LogCapture quiet;
    for (std::size_t i = 0; i < output_types.size(); ++i) {
        EXPECT_THROW(extract_from_envelope(envelopes[i]), std::logic_error) << output_types[i];
    }
}

// pack writes the message table itself as the buffer's root, with no envelope around it, and
// unpack reads such a table directly.
TEST(MessageEnvelope, PackWritesTheMessageTableAsRoot) {
    const SpikeMessage spike{{fixed_uid(3), 4}, {5, 6}};
    const auto buffer = pack(spike);
    EXPECT_EQ(unpack(flatbuffers::GetRoot<marshal::SpikeMessage>(buffer.data())), spike);
    const auto message = make_impact_message(true, {{1, 2.0f, OutputType::DOPAMINE, 3, 4}});
    const auto impact_buffer = pack(message);
    EXPECT_EQ(unpack(flatbuffers::GetRoot<marshal::SynapticImpactMessage>(impact_buffer.data())),
              message);
}

// The logged "Message index" is the variant index (0 or 1), while the envelope type logged next is
// 1 or 2, the same numbers the tag test treats as known.
TEST(MessageEnvelope, LogsPackingAndUnpacking) {
    testing::LogCapture log;
    extract_from_envelope(pack_to_envelope(SpikeMessage{}));
    extract_from_envelope(pack_to_envelope(make_impact_message(false, {})));
    EXPECT_EQ(log.text(),
              "trace Message index = 0.\n"
              "trace Creating envelope for the message type 1...\n"
              "trace Packing spike message...\n"
              "trace Unpacking spike message from the envelope...\n"
              "trace Unpacking spike message FlatBuffers class...\n"
              "trace Message index = 1.\n"
              "trace Creating envelope for the message type 2...\n"
              "trace Packing synaptic impact message...\n"
              "trace Unpacking synaptic impact message from the envelope...\n"
              "trace Unpacking synaptic impact message FlatBuffers class...\n");
}

}  // namespace
}  // namespace ryn::core::messaging
