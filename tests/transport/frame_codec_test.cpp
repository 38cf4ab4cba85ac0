/*
 * Checks the framing of messages on the wire, in which a little-endian prefix and a header precede
 * the body. Decoding repeats Next and Consumed until Complete, then Reset makes way for the next
 * frame. Encoding begins with Start and goes on until Complete, through Transfer with a read
 * callback, TransferFrom with the body in memory, or Unsent and Advance when several frames share
 * a write. The tests cut the data at many places and let writes block, and the result must not
 * depend on either.
 */
#include "transport/frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/transport_exceptions.h"

namespace qx {
namespace {

struct Frame {
  std::string header;
  std::string body;
};

// Feeds the bytes in the given pieces and collects the complete frames.
std::vector<Frame> Decode(const std::string& bytes, const std::vector<size_t>& cuts) {
  // One decoder serves all pieces, so a prefix or body cut in two must be carried over inside it.
  FrameDecoder d;
  std::vector<Frame> out;
  Frame cur;
  size_t start = 0;
  // The cuts must ascend and stay within the data, since each piece runs from the previous end to
  // the next.
  std::vector<size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (size_t end : ends) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + start;
    size_t n = end - start, pos = 0;
    // Complete is tested besides the position, because a frame can end exactly with the piece and
    // still has to be collected when no bytes are left.
    while (pos < n || d.Complete()) {
      if (d.Complete()) {
        cur.header = d.Header();
        out.push_back(cur);
        cur = {};
        d.Reset();
        continue;
      }
      auto step = d.Next(p + pos, n - pos);
      pos += d.Consumed();
      // A body may arrive in several steps, so the parts are appended until the frame is complete.
      if (step == FrameDecoder::Step::kBody)
        cur.body.append(reinterpret_cast<const char*>(d.Body()), d.BodySize());
    }
    start = end;
  }
  return out;
}

TEST(FrameCodec, RequestFrameBytes) {
  // A three-letter header with a 10-byte body: 09 00 | 0A 00 00 00 | "ZBM" | body.
  const std::string expected("\x09\x00\x0A\x00\x00\x00ZBM", 9);
  EXPECT_EQ(EncodeFramePrefix("ZBM", 10), expected);
  // The length 0x01020304 goes out low byte first, as 04 03 02 01. The first field is 9: 6 bytes
  // of length fields plus 3 of header.
  EXPECT_EQ(EncodeFramePrefix("ZBR", 0x01020304), std::string("\x09\x00\x04\x03\x02\x01ZBR", 9));
}

TEST(FrameCodec, PrefixSplitAtEveryPosition) {
  const std::string body = "0123456789";
  const std::string wire = std::string("\x09\x00\x0A\x00\x00\x00ZBM", 9) + body +
                           std::string("\x09\x00\x00\x00\x00\x00ZBR", 9);  // then an empty frame
  // The wire has 9 + 10 + 9 = 28 bytes. Cuts at 0 and 28 give an empty piece, which the decoder
  // must accept too.
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    auto frames = Decode(wire, {cut});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header, "ZBM");
    EXPECT_EQ(frames[0].body, body);
    EXPECT_EQ(frames[1].header, "ZBR");
    EXPECT_EQ(frames[1].body, "");
  }
  // Byte by byte.
  std::vector<size_t> every;
  for (size_t i = 1; i < wire.size(); ++i) every.push_back(i);
  EXPECT_EQ(Decode(wire, every).size(), 2u);
}

TEST(FrameCodec, InvalidPrefixes) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header length 0", std::string("\x00\x00", 2)},
      {"header length 5", std::string("\x05\x00\x00\x00\x00\x00", 6)},
      {"body above 2^31-1", std::string("\x09\x00\x00\x00\x00\x80ZBM", 9)},
  };
  // The length field counts the 6 prefix bytes, so 0 and 5 are too small. The third case has a
  // body length of 0x80000000, one above the maximum.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameDecoder d;
    try {
      d.Next(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
      FAIL() << "no error";
    } catch (const EzbSocketError& e) {
      EXPECT_STREQ(e.what(), "Data header is invalid");
    }
  }
  FrameDecoder small(16);
  // 0x20 is 32, above the limit of 16. The two length bytes suffice for the refusal, before any
  // header arrives.
  const std::string big("\x20\x00", 2);
  EXPECT_THROW(small.Next(reinterpret_cast<const uint8_t*>(big.data()), 2), EzbSocketError);
  // The largest body length is accepted.
  FrameDecoder d;
  // A length field of 6 means an empty header, so these six bytes are already a whole prefix.
  const std::string max("\x06\x00\xFF\xFF\xFF\x7F", 6);
  EXPECT_EQ(d.Next(reinterpret_cast<const uint8_t*>(max.data()), 6), FrameDecoder::Step::kPrefix);
  EXPECT_EQ(d.BodyLength(), 0x7FFFFFFFu);
}

TEST(FrameCodec, EncoderWritesPrefixOnceWhateverTheCuts) {
  // Empty body, prefix sent one byte per call with would-block in between.
  for (size_t bodySize : {size_t(0), size_t(5), size_t(20000)}) {
    SCOPED_TRACE(bodySize);
    std::string body(bodySize, 'x');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    FrameEncoder enc(64);
    enc.Start("ZBR", body.size());
    std::string wire;
    size_t readPos = 0;
    // Hands out the body in order and returns 0 at its end. The position lives outside the
    // encoder, so bytes read once must be kept by it until they are sent.
    auto read = [&](char* dst, size_t max) {
      size_t n = std::min(max, body.size() - readPos);
      body.copy(dst, n, readPos);
      readPos += n;
      return n;
    };
    bool block = false;
    auto send = [&](const char* data, size_t size) -> size_t {
      block = !block;
      if (block) return 0;  // every other call would block
      // Accepts part of the offer, 4 of 9 bytes for example, and at least one, so the transfer
      // always moves on.
      wire.append(data, 1 + size / 3);
      return 1 + size / 3;
    };
    int calls = 0;
    // The limit turns an encoder that makes no progress into a failed test instead of an endless
    // loop.
    while (!enc.Complete() && calls < 100000) {
      enc.Transfer(read, send);
      ++calls;
    }
    ASSERT_TRUE(enc.Complete());
    EXPECT_EQ(wire, EncodeFramePrefix("ZBR", uint32_t(bodySize)) + body);
  }
}

TEST(FrameCodec, GatheredEncoderSendsPrefixAndBodyTogetherWhateverTheCuts) {
  for (size_t bodySize : {size_t(0), size_t(5), size_t(20000)}) {
    SCOPED_TRACE(bodySize);
    std::string body(bodySize, 'x');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    FrameEncoder enc(64);
    enc.Start("ZBM", body.size());
    std::string wire;
    int calls = 0;
    // For the empty body the calls that don't block take 4, 2, 2 and 1 of the 9 bytes, so the
    // prefix is resumed at several offsets.
    auto sendV = [&](const iovec* parts, int count) -> size_t {
      ++calls;
      if (calls % 2 == 1) return 0;  // every other call would block
      size_t total = 0;
      for (int i = 0; i < count; ++i) total += parts[i].iov_len;
      // Cuts of two bytes (inside the prefix at first), then of a third of what is left.
      size_t take = std::min(total, calls % 6 == 0 ? 2 : 1 + total / 3);
      // A cut may fall inside a part or span several, so bytes are copied part by part until the
      // accepted amount is used up.
      for (int i = 0, left = int(take); i < count && left > 0; ++i) {
        size_t n = std::min(parts[i].iov_len, size_t(left));
        wire.append(static_cast<const char*>(parts[i].iov_base), n);
        left -= int(n);
      }
      return take;
    };
    while (!enc.Complete() && calls < 100000) enc.TransferFrom(body.data(), sendV);
    ASSERT_TRUE(enc.Complete());
    // u16 header length 9, u32 body length, "ZBM", the body.
    std::string prefix("\x09\x00", 2);
    // Builds the length by hand, low byte first, so the expectation does not rest on
    // EncodeFramePrefix: 20000 is 0x4E20 and gives 20 4E 00 00.
    for (int shift = 0; shift < 32; shift += 8) prefix += char((bodySize >> shift) & 0xFF);
    EXPECT_EQ(wire, prefix + "ZBM" + body);
  }
}

TEST(FrameCodec, SeveralFramesShareGatheredWritesWhateverTheCuts) {
  // Frames with an empty, a short and a long body, sent back to back: each write takes the
  // unsent parts of every frame not yet complete, and is cut anywhere.
  const std::vector<std::string> headers = {"ZB0", "ZB1", "ZBM"};
  std::vector<std::string> bodies = {"", "hello", std::string(20000, 'x')};
  for (size_t i = 0; i < bodies[2].size(); ++i) bodies[2][i] = char('a' + i % 26);
  // From single bytes to a size above the 20032 bytes of the three frames together. With a cut of
  // 1 the loop needs about 30000 calls, well below its limit.
  for (size_t cut : {size_t(1), size_t(7), size_t(4096), size_t(1) << 20}) {
    SCOPED_TRACE(cut);
    std::vector<FrameEncoder> encoders(bodies.size(), FrameEncoder(64));
    std::string expected;
    for (size_t i = 0; i < bodies.size(); ++i) {
      encoders[i].Start(headers[i], bodies[i].size());
      expected += EncodeFramePrefix(headers[i], uint32_t(bodies[i].size())) + bodies[i];
    }
    std::string wire;
    // Index of the oldest frame not yet complete; those before it are no longer offered.
    size_t first = 0;
    for (int calls = 0; first < encoders.size() && calls < 100000; ++calls) {
      iovec parts[3 * FrameEncoder::kMaxParts];
      int count = 0;
      for (size_t i = first; i < encoders.size(); ++i)
        count += encoders[i].Unsent(bodies[i].data(), parts + count);
      size_t take = calls % 3 == 2 ? 0 : cut;  // every third write would block
      size_t written = 0;
      for (int p = 0; p < count && written < take; ++p) {
        size_t n = std::min(parts[p].iov_len, take - written);
        wire.append(static_cast<const char*>(parts[p].iov_base), n);
        written += n;
      }
      // Splits the written bytes among the frames in order; Advance returns how many belonged to
      // its frame. With a cut of 7, the second write gives 2 bytes to the first frame and 5 to the
      // next.
      while (first < encoders.size()) {
        written -= encoders[first].Advance(written);
        if (!encoders[first].Complete()) break;
        ++first;
      }
      EXPECT_EQ(written, 0u);  // every byte written belongs to a frame
    }
    EXPECT_EQ(first, encoders.size());
    EXPECT_EQ(wire, expected);
  }
}

TEST(FrameCodec, EncoderRefusesHeaderThatDoesNotFit) {
  FrameEncoder enc(16);
  // 6 + 11 = 17 bytes exceed the limit of 16, while a header of 10 fits exactly. The same encoder
  // can still be started after the refusal.
  EXPECT_THROW(enc.Start(std::string(11, 'h'), 0), EzbSocketError);
  EXPECT_NO_THROW(enc.Start(std::string(10, 'h'), 0));
}

}  // namespace
}  // namespace qx
