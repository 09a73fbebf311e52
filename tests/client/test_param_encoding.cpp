// The parameter block and the batch block, byte for byte, as they reach the
// server through a socketpair.
#include <stdint.h>
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames/param_encoding.h"
#include "param_test_util.h"
#include "records/lob_buffer.h"
#include "records/param_set.h"
#include "zqc_lob.h"
#include "zqc_params.h"

namespace {

// Header of an unnamed entry.
std::string head(int dir, int wire) { return b16(0) + b16(dir) + b16(wire); }

// Owns one caller-created set for the length of a test. The handle stays a void pointer because
// the bind calls take its address, while the senders and checks want the typed record from get().
struct Set_Holder {
    void* set = nullptr;
    Set_Holder() { ZQC_CreateParams(&set); }
    ~Set_Holder() { params_free_record(static_cast<ZQCSParam*>(set)); }
    ZQCSParam* get() { return static_cast<ZQCSParam*>(set); }
};

// Sends the set's block over a fresh connection and returns the bytes that came out, so two calls
// with one set can be compared. Any version text other than "201" selects the 301 login.
std::string block_of(ZQCSParam* set, const char* version = "301") {
    Capture_Conn cc;
    cc.conn->login_version = strcmp(version, "201") == 0 ? LOGIN_V201 : LOGIN_V301;
    return cc.send([&](Conn_Attrs* c) { EXPECT_EQ(0, send_params(c, set)); });
}

// Counterpart of block_of for array sets. The send empties the set, as
// TwoIntegerRowsInBothVersions checks, so a set gives its batch once and a second version needs a
// newly bound set.
std::string batch_of(ZQCSParam* set, const char* version) {
    Capture_Conn cc;
    cc.conn->login_version = strcmp(version, "201") == 0 ? LOGIN_V201 : LOGIN_V301;
    return cc.send([&](Conn_Attrs* c) { zqc_sendparamS(c, set); });
}

TEST(ParamBlock, IntegerThenNullByPosition) {
    Set_Holder s;
    int32_t v = 7, l4 = 4, l0 = 0;
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 1, 1, 5, &v, 4, &l4));
    // Client type 0 with no buffer and length 0 is a plain NULL. It travels under wire type 30
    // (0x1E), the type used for text.
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 2, 1, 0, nullptr, 0, &l0));
    EXPECT_EQ(2, params_frame_count(s.get(), false));
    // Each entry is a 2-byte name length, 2-byte direction, 2-byte wire type, 4-byte value length
    // and the value, all big-endian: 2+2+2+4+4 = 14 bytes for the integer and 10 for the NULL. The
    // explicit sizes keep the string constructor from stopping at the first zero byte.
    const std::string want = std::string("\x00\x00\x00\x01\x00\x05\x00\x00\x00\x04\x00\x00\x00\x07", 14) +
                             std::string("\x00\x00\x00\x01\x00\x1E\x00\x00\x00\x00", 10);
    EXPECT_EQ(want, block_of(s.get()));
}

TEST(ParamBlock, NamedVarchar) {
    Set_Holder s;
    int32_t l3 = 3;
    ASSERT_EQ(0, ZQC_BindParamByName(&s.set, "p", 1, 2, (void*)"abc", 3, nullptr, &l3));
    // The name sits between its length and the direction, giving 2+1+2+2+4+3 = 14 bytes. The
    // literal is split before abc because those letters are hex digits and would otherwise be read
    // as part of the \x03 escape.
    EXPECT_EQ(std::string("\x00\x01p\x00\x01\x00\x1E\x00\x00\x00\x03" "abc", 14), block_of(s.get()));
}

// Every client type: the wire type and the bytes after it.
TEST(ParamBlock, EveryClientType) {
    struct Case {
        int c_type;
        std::string value;   // host bytes bound
        int len;
        std::string want;    // wire type and what follows
    };
    // Negative and multi-byte values make the byte order visible: -2 must arrive as FF FE, and the
    // 64-bit value has eight different bytes, so a swapped half would show.
    int16_t sm = -2;
    int64_t big = 0x0102030405060708LL, ms = 1234567890123LL;
    float f = 1.5f;
    double d = 1.0;
    int32_t i7 = 7;
    auto host = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };
    // An empty value keeps the wire type of its client type: type 5 with length 0 gives wire type
    // 5 and length 0, not the 30 of an untyped NULL. Client types without an entry of their own,
    // such as 62 and 99, go as text under 30.
    const std::vector<Case> cases = {
        {1, "T", 1, b16(2) + b32(1) + "T"},
        {3, "\x05", 1, b16(3) + b32(1) + "\x05"},
        {4, host(&sm, 2), 2, b16(4) + b32(2) + "\xFF\xFE"},
        {5, host(&i7, 4), 4, b16(5) + b32(4) + b32(7)},
        {5, "", 0, b16(5) + b32(0)},
        {6, host(&big, 8), 8, b16(6) + b32(8) + b64(0x0102030405060708ULL)},
        {7, host(&f, 4), 4, b16(8) + b32(4) + b32(0x3FC00000)},
        {8, host(&d, 8), 8, b16(9) + b32(8) + b64(0x3FF0000000000000ULL)},
        {15, std::string("\x00\x01", 2), 2, b16(33) + b32(2) + std::string("\x00\x01", 2)},
        {23, host(&ms, 8), 8, b16(13) + b32(8) + b64(1234567890123ULL)},
        {58, "", 0, b16(1008) + b32(0)},
        {2, "", 0, b16(30) + b32(0)},
        {10, "2024-01-02", 10, b16(30) + b32(10) + "2024-01-02"},
        {62, "xy", 2, b16(30) + b32(2) + "xy"},
        {99, "z", 1, b16(30) + b32(1) + "z"},
        // Text bound under a LOB type is no LOB handle: its bytes go out.
        {41, "abc", 3, b16(32) + b32(3) + "abc"},
        {43, "abc", 3, b16(47) + b32(3) + "abc"},
        {44, "abc", 3, b16(64) + b32(3) + "abc"},
        {42, "12345678", 8, b16(34) + b32(8) + "12345678"},
    };
    for (const Case& c : cases) {
        Set_Holder s;
        int32_t len = c.len;
        // The buffer size is given as 0 here, so the number of bytes sent comes from the length
        // variable alone. It is a local copy because the case is const and the bind takes a
        // pointer to a writable length.
        ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 1, 1, c.c_type, (void*)c.value.data(), 0, &len));
        EXPECT_EQ(b16(0) + b16(1) + c.want, block_of(s.get())) << "client type " << c.c_type;
    }
}

TEST(ParamBlock, ReturnOutAndUnboundEntries) {
    Set_Holder s;
    int32_t in = 9, l4 = 4;
    char out_buf[8] = "ab";
    int32_t out_len = 2;
    char ret_buf[8];
    int32_t ret_len = 0;
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 1, 1, 5, &in, 4, &l4));
    // position 2 stays unbound
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 3, 2, 2, out_buf, 8, &out_len));
    // Direction 6 takes a place in the set but is left out of the block: four entries are held,
    // three are counted and three are expected on the wire.
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 4, 6, 2, ret_buf, 8, &ret_len));
    EXPECT_EQ(3, params_frame_count(s.get(), true));
    // The OUT entry goes with the buffer's contents at send time.
    memcpy(out_buf, "xyz", 3);
    // The length is read through its pointer at send time as well. It was 2 when bound, yet three
    // bytes go out, so both buffer and length must stay alive until the send.
    out_len = 3;
    // The gap at position 2 is filled with an unnamed IN entry of wire type 30 and length 0.
    // Without it the entry of position 3 would arrive as the second one.
    const std::string want = head(1, 5) + b32(4) + b32(9) + head(1, 30) + b32(0) +
                             head(2, 30) + b32(3) + "xyz";
    EXPECT_EQ(want, block_of(s.get()));
    // A caller's set survives the send.
    EXPECT_EQ(4, s.get()->param_count);
}

TEST(ParamBlock, ImplicitSetIsReleasedAfterTheBlock) {
    // An implicit set loses its entries once the block is out, unlike the caller's set above,
    // whose count stays at 4. The record itself survives, which is why it can still be inspected
    // and has to be freed at the end.
    ZQCSParam* set = params_new(PO_IMPLICIT);
    void* h = set;
    int32_t v = 1, l4 = 4;
    ASSERT_EQ(0, ZQC_BindParamByPos(&h, 1, 1, 5, &v, 4, &l4));
    block_of(set);
    EXPECT_EQ(0, set->param_count);
    EXPECT_EQ(nullptr, set->value_rows);
    params_free_record(set);
}

TEST(ParamBlock, DescribedSetSendsTheServersNames) {
    ZQCSParam* set = params_new(PO_DESCRIBED);
    ASSERT_EQ(0, params_describe(set, 2));
    // The names are heap copies stored straight into the set's own array; after this the test
    // releases nothing but the record.
    set->param_names[0] = strdup("a");
    set->param_names[1] = strdup("bb");
    void* h = set;
    int32_t v = 5, l4 = 4;
    // Bound by position, the value still goes out under the described name: position 2 becomes
    // "bb".
    ASSERT_EQ(0, ZQC_BindParamByPos(&h, 2, 1, 5, &v, 4, &l4));
    // Entry "a" was never bound: a NULL IN value under its name.
    const std::string want = b16(1) + "a" + b16(1) + b16(30) + b32(0) + b16(2) + "bb" + b16(1) + b16(5) +
                             b32(4) + b32(5);
    EXPECT_EQ(want, block_of(set));
    params_free_record(set);
}

TEST(ParamBlock, CompleteBlobOfThreeMegabytesAndOne) {
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    std::string content(3 * 1048576 + 1, '\0');
    // The second term keeps the pattern from repeating at every 1 MiB. For bytes 1048576 apart i *
    // 7 gives the same low byte, but i / 1000 differs by 1048 or 1049, which is 24 or 25 modulo
    // 256, so a repeated or swapped chunk is noticed.
    for (size_t i = 0; i < content.size(); ++i) content[i] = (char)(i * 7 + i / 1000);
    ASSERT_EQ(0, ZQC_Put_Lob_data(&lob, content.data(), (int)content.size()));
    Set_Holder s;
    int32_t len = (int32_t)sizeof(void*);
    // A LOB is bound as the address of the handle variable with the length of a pointer. Length
    // alone does not make it a handle: the eight characters "12345678" under the same type 42 go
    // out as text in EveryClientType.
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 1, 1, 42, &lob, 0, &len));
    // Not complete yet: an empty value.
    EXPECT_EQ(head(1, 34) + b32(0), block_of(s.get()));
    // A null pointer with length -1 adds no data but marks the buffer complete. The set needs no
    // new bind, because the buffer's state is looked up when the block is written.
    ZQC_Put_Lob_data(&lob, nullptr, -1);
    EXPECT_EQ(head(1, 34) + b32(3145729) + content, block_of(s.get()));
    ZQC_Distroy_Lob(&lob);
    // A freed buffer is no longer taken for one: its address bytes go out.
    const std::string sent = block_of(s.get());
    // Just the ten bytes of head and length are compared, since the pointer value behind them
    // differs from run to run.
    EXPECT_EQ(head(1, 34) + b32((int)sizeof(void*)), sent.substr(0, 10));
}

TEST(ParamBlock, FailedSendMarksTheStreamBroken) {
    Capture_Conn cc;
    close(cc.peer);
    // The descriptor is closed already, so its number is cleared to keep it from being used again
    // through cc.
    cc.peer = -1;
    ZelqaLob_* lob = nullptr;
    ZQC_Create_Lob(&lob);
    std::string content(2 * 1048576, 'q');
    ZQC_Put_Lob_data(&lob, content.data(), (int)content.size());
    ZQC_Put_Lob_data(&lob, nullptr, -1);
    Set_Holder s;
    int32_t len = (int32_t)sizeof(void*);
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 1, 1, 42, &lob, 0, &len));
    // Writing to a socket whose other end is closed raises SIGPIPE, and its default action would
    // end the whole test process. Ignored, the write returns an error that send_params can report.
    // The setting holds for the process and is not put back.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(-1, send_params(cc.conn, s.get()));
    EXPECT_TRUE(cc.conn->stream_broken);
    ZQC_Distroy_Lob(&lob);
}

// The writer alone, with a sink in place of the transport: a LOB's chunks
// are handed over as they lie in the buffer, and nothing is written after
// the sink refused a stretch.
struct Test_Sink {
    std::vector<std::string> stretches;
    std::vector<const void*> addresses;
    // Index of the stretch to turn down. With -1 no count of stored stretches can match, so
    // everything is accepted.
    int refuse_at = -1;
    static bool emit(void* ctx, const void* bytes, size_t n) {
        Test_Sink* t = static_cast<Test_Sink*>(ctx);
        // A refused stretch is not stored, so the count stays at refuse_at and later calls are
        // turned down as well.
        if ((int)t->stretches.size() == t->refuse_at) return false;
        t->stretches.emplace_back(static_cast<const char*>(bytes), n);
        t->addresses.push_back(bytes);
        return true;
    }
};

TEST(ParamBlock, WriterHandsLobChunksOverAndStopsAtARefusal) {
    Init();  // numbers big-endian, as after any connect
    ZelqaLob_* lob = nullptr;
    ZQC_Create_Lob(&lob);
    // One byte more than 1 MiB would already need a second chunk; the two extra bytes "bc" make
    // the chunk boundary easy to see in the stretches.
    const std::string content = std::string(1048576, 'a') + "bc";
    ZQC_Put_Lob_data(&lob, content.data(), (int)content.size());
    ZQC_Put_Lob_data(&lob, nullptr, -1);
    Set_Holder s;
    int32_t len = (int32_t)sizeof(void*), l4 = 4;
    int32_t v = 9;
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 1, 1, 42, &lob, 0, &len));
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 2, 1, 5, &v, 4, &l4));

    Test_Sink all;
    Block_Writer w;
    bw_init(&w, Block_Sink{Test_Sink::emit, &all});
    // Starts at a value the writer does not report in either case, so the 0 after success proves
    // that it was written.
    int failed_type = -1;
    ASSERT_TRUE(write_param_block(s.get(), &w, &failed_type));
    EXPECT_EQ(0, failed_type);
    // head and length, the two chunks by address, the INTEGER entry
    ASSERT_EQ(4u, all.stretches.size());
    // The ten buffered bytes of head and length must leave before the first chunk, because the
    // chunks bypass the writer's buffer and would otherwise overtake them.
    EXPECT_EQ(head(1, 34) + b32((int32_t)content.size()), all.stretches[0]);
    EXPECT_EQ(lob->first_chunk->data, all.addresses[1]);
    EXPECT_EQ(lob->first_chunk->next->data, all.addresses[2]);
    EXPECT_EQ(content, all.stretches[1] + all.stretches[2]);
    EXPECT_EQ(head(1, 5) + b32(4) + b32(9), all.stretches[3]);

    Test_Sink refusing;
    // Stretch 0 is the head, so the refusal hits the first LOB chunk. The writer then returns
    // false and reports the client type of the entry it was working on, 42, not the wire type 34.
    refusing.refuse_at = 1;
    bw_init(&w, Block_Sink{Test_Sink::emit, &refusing});
    EXPECT_FALSE(write_param_block(s.get(), &w, &failed_type));
    EXPECT_EQ(42, failed_type);
    EXPECT_EQ(1u, refusing.stretches.size());
    ZQC_Distroy_Lob(&lob);
}

TEST(ParamBlock, LobOfTwoGibibytesIsRefusedBeforeAnyByte) {
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    ZQC_Put_Lob_data(&lob, "abc", 3);
    ZQC_Put_Lob_data(&lob, nullptr, -1);
    // The length is only claimed; the buffer still holds three bytes. That tests the limit at
    // 2147483648, one above the largest int32, without allocating the memory.
    lob->total_length = (int64_t)1 << 31;   // what the int32 field cannot carry
    Set_Holder s;
    int32_t len = (int32_t)sizeof(void*);
    ASSERT_EQ(0, ZQC_BindParamByPos(&s.set, 1, 1, 42, &lob, 0, &len));
    Capture_Conn cc;
    int st = 0;
    const std::string sent = cc.send([&](Conn_Attrs* c) { st = send_params(c, s.get()); });
    EXPECT_EQ(-1, st);
    EXPECT_EQ("", sent);
    // The stream counts as broken even though not a single byte left, so a caller cannot take an
    // empty send for a harmless one.
    EXPECT_TRUE(cc.conn->stream_broken);
    EXPECT_STREQ("[EC099]Error a LOB parameter of 2 GiB or more cannot be sent", cc.conn->Error_Text);
    // The true length is restored before the buffer is released.
    lob->total_length = 3;
    ZQC_Distroy_Lob(&lob);
}

// ---- batch block -----------------------------------------------------------

TEST(BatchBlock, TwoIntegerRowsInBothVersions) {
    int32_t data[2] = {11, 22};
    int32_t lens[2] = {4, 4};
    for (const char* version : {"301", "201"}) {
        Set_Holder s;
        // The arguments after the handle are position, number of columns, direction, client type,
        // number of rows, data, element size and one length per row.
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 1, 1, 1, 5, 2, (char*)data, 4, lens));
        const std::string row0 = head(1, 5) + b32(4) + b32(11);
        // Row 0 goes as ordinary entries with full heads; later rows follow in chunks led by a
        // 4-byte size. Under 301 each value has a type byte, so the row takes 1+4+4 = 9 bytes;
        // under 201 the byte is missing and it takes 8.
        const std::string chunk = strcmp(version, "301") == 0 ? b32(9) + "\x05" + b32(4) + b32(22)
                                                               : b32(8) + b32(4) + b32(22);
        EXPECT_EQ(row0 + chunk, batch_of(s.get(), version)) << version;
        EXPECT_EQ(0, s.get()->param_count);
        EXPECT_EQ(0, s.get()->array_rows);
    }
}

TEST(BatchBlock, OneRowHasNoChunk) {
    int64_t v = -1;
    int32_t lens[1] = {8};
    Set_Holder s;
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 1, 1, 1, 6, 1, (char*)&v, 8, lens));
    // With nothing behind row 0 the block simply ends; no chunk of size zero follows.
    EXPECT_EQ(head(1, 6) + b32(8) + b64(~0ULL), batch_of(s.get(), "301"));
}

// VARCHAR (packed), BINARY (packed), DOUBLE, BOOLEAN and DATE text, with a
// NULL in the second row.
TEST(BatchBlock, MixedTypesWithNulls) {
    // Variable-length columns are bound as one buffer in which each row is a 4-byte length in host
    // order followed by its bytes. A row of length 0 still takes its four bytes.
    auto packed = [](const std::vector<std::string>& rows) {
        std::string s;
        for (const std::string& r : rows) {
            int32_t n = (int32_t)r.size();
            s.append((const char*)&n, 4);
            s += r;
        }
        return s;
    };
    std::string vc = packed({"ab", "", "xyz"});
    int32_t vc_len[3] = {2, 0, 3};
    std::string bin = packed({"\x01", "", "\x02\x03"});
    int32_t bin_len[3] = {1, 0, 2};
    // Fixed-size columns keep a slot for a NULL row too, so row 2 is found at index 2; the 0 in
    // the length array is what makes row 1 NULL.
    double dbl[3] = {1.0, 0.0, -2.0};
    int32_t dbl_len[3] = {8, 0, 8};
    char flags[3] = {1, 0, 0};
    int32_t flag_len[3] = {1, 0, 1};
    // Date texts have neither slots nor length prefixes. The NULL row takes no space, so row 2
    // starts at 10 + 0 = 10, the sum of the lengths before it.
    std::string dates = "2024-01-022025-12-31";
    int32_t date_len[3] = {10, 0, 10};

    Set_Holder s;
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 1, 5, 1, 2, 3, vc.data(), (int64_t)vc.size(), vc_len));
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 2, 5, 1, 15, 3, bin.data(), (int64_t)bin.size(), bin_len));
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 3, 5, 1, 8, 3, (char*)dbl, 8, dbl_len));
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 4, 5, 1, 1, 3, flags, 1, flag_len));
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 5, 5, 1, 10, 3, dates.data(), (int64_t)dates.size(), date_len));
    // The caller may reuse its buffers once bound.
    memset(&dates[0], '#', dates.size());

    // A BOOLEAN travels differently here than in a single block: wire type 3 with a byte 0 or 1,
    // where the single form uses wire type 2 and the letter bound.
    const std::string row0 = head(1, 30) + b32(2) + "ab" + head(1, 33) + b32(1) + "\x01" + head(1, 9) +
                             b32(8) + b64(0x3FF0000000000000ULL) + head(1, 3) + b32(1) + "\x01" +
                             head(1, 30) + b32(10) + "2024-01-02";
    const std::string row1 = std::string("\x1E") + b32(0) + "\x21" + b32(0) + "\x09" + b32(0) + "\x03" +
                             b32(0) + "\x1E" + b32(0);
    const std::string row2 = std::string("\x1E") + b32(3) + "xyz" + "\x21" + b32(2) + "\x02\x03" + "\x09" +
                             b32(8) + b64(0xC000000000000000ULL) + "\x03" + b32(1) + std::string(1, '\0') +
                             "\x1E" + b32(10) + "2025-12-31";
    const std::string chunk = row1 + row2;
    // Both later rows share one chunk: five NULLs of 1+4 bytes make 25, row 2 takes 8+7+13+6+15 =
    // 49, and the size in front is 74.
    EXPECT_EQ(row0 + b32((int)chunk.size()) + chunk, batch_of(s.get(), "301"));
}

// NUMERIC texts lie back to back and may be longer than a 41-byte slot.
TEST(BatchBlock, NumericTextsBackToBack) {
    const std::string long_num(50, '7');
    std::string data = "1.5" + long_num;
    int32_t lens[2] = {3, 50};
    Set_Holder s;
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 1, 1, 1, 9, 2, data.data(), (int64_t)data.size(), lens));
    // The second text starts right behind the three bytes of "1.5" and is sent whole: type byte,
    // length and 50 digits, 55 bytes in all.
    const std::string chunk = "\x1E" + b32(50) + long_num;
    EXPECT_EQ(head(1, 30) + b32(3) + "1.5" + b32((int)chunk.size()) + chunk, batch_of(s.get(), "301"));
}

// Lengths of the chunks behind row 0 of a one-VARCHAR batch.
std::vector<int> chunk_lengths(const std::string& bytes, size_t row0_len) {
    std::vector<int> out;
    size_t p = row0_len;
    while (p + 4 <= bytes.size()) {
        // The casts to unsigned char matter: a plain char may be signed, and a byte such as 0xED
        // would otherwise spread its sign over the higher bits.
        const int n = (int)(((unsigned char)bytes[p] << 24) | ((unsigned char)bytes[p + 1] << 16) |
                            ((unsigned char)bytes[p + 2] << 8) | (unsigned char)bytes[p + 3]);
        out.push_back(n);
        p += 4 + (size_t)n;
    }
    EXPECT_EQ(bytes.size(), p);
    return out;
}

std::vector<int> varchar_batch_chunks(const std::vector<int>& sizes) {
    std::string data;
    std::vector<int32_t> lens;
    for (int n : sizes) {
        data.append((const char*)&n, 4);
        data.append((size_t)n, 'v');
        lens.push_back(n);
    }
    Set_Holder s;
    EXPECT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 1, 1, 1, 2, (int)sizes.size(), data.data(),
                                         (int64_t)data.size(), lens.data()));
    const std::string bytes = batch_of(s.get(), "301");
    // Row 0 lies outside the chunks: ten bytes of head and length plus its text, so the first
    // chunk size starts at 10 + sizes[0].
    return chunk_lengths(bytes, 10 + (size_t)sizes[0]);
}

TEST(BatchBlock, ChunkBoundaries) {
    // Rows of 1 + 4 + 1000 bytes: the first chunk goes out after the row
    // that passes 448000 bytes (446 rows), the rest at the end.
    std::vector<int> sizes(1 + 446 + 10, 1000);
    // 445 rows make 447225 bytes and stay below the limit; row 446 brings 448230 and triggers the
    // send. The last ten rows leave as a chunk of 10050.
    EXPECT_EQ((std::vector<int>{446 * 1005, 10 * 1005}), varchar_batch_chunks(sizes));
    // A single row larger than the buffer grows it and goes out whole.
    EXPECT_EQ((std::vector<int>{600005, 15}), varchar_batch_chunks({5, 600000, 10}));
    // A row that does not fit behind waiting rows: those go first.
    EXPECT_EQ((std::vector<int>{400005, 200005}), varchar_batch_chunks({5, 400000, 200000}));
}

TEST(FrameCount, SetsWithoutSingleValues) {
    EXPECT_EQ(0, params_frame_count(nullptr, false));
    Set_Holder s;
    int32_t data[2] = {1, 2}, lens[2] = {4, 4};
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&s.set, 1, 1, 1, 5, 2, (char*)data, 4, lens));
    // An array set travels only in a batch: a single command carries nothing.
    EXPECT_EQ(0, params_frame_count(s.get(), false));
    EXPECT_EQ(std::string(), block_of(s.get()));
}

TEST(TypeByte, Map) {
    // Indexed by client type, this is the one-byte type used in batches. It differs from the
    // single block for client type 1, which is 3 here but 2 there, and types outside the table
    // fall back to 30, even the LOB type 41.
    const int want[24] = {30, 3, 30, 3, 4, 5, 6, 8, 9, 30, 30, 30, 30, 30, 30, 33, 30, 30, 30, 30, 30, 30, 30, 13};
    for (int c = 0; c <= 23; ++c) EXPECT_EQ(want[c], getDBTYPE(c)) << c;
    EXPECT_EQ(30, getDBTYPE(-1));
    EXPECT_EQ(30, getDBTYPE(41));
}

}  // namespace
