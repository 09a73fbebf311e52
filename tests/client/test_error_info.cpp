// Stored error texts: the getters by kind, the split into code and message,
// the bounded getter, and the printed reader lines.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/error_item.h"
#include "exec/server_cursor.h"
#include "records/conn_lock.h"
#include "records/conn_record.h"
#include "records/error_text.h"
#include "records/lob_buffer.h"
#include "records/result.h"
#include "replies/reply.h"
#include "zqc_conn.h"
#include "zqc_error.h"
#include "zqc_lob.h"

namespace {

// Checks how error texts kept on connections, results, lobs and cursor readers come back through
// the public getters. The tests plant a text in a record, pass the address of a variable that
// points to it, and compare the return value and the output buffers. ZQC_GetErrorInfo splits a
// bracketed code from the message and cuts long ones, ZQC_GetError copies the raw text with its
// length and no terminator, and ZQC_GetErrorText keeps within a given size. Many buffers are first
// filled with 0x55, so that a byte no call wrote can be recognised. The last tests run the bounded
// getter against a writer thread and compare the lines printed in each verbose mode.
const char kTail[] = " extern please call Option\n";

// Ties one connection record to the test's scope, so it is closed even when an ASSERT leaves the
// test early.
struct Conn_Owner {
    Conn_Attrs* conn = conn_new_record();
    ~Conn_Owner() { ZQC_CloseConn(&conn); }
    // Gives the address of conn rather than its value, because the getters expect a pointer to the
    // variable that holds the record.
    void** handle() { return reinterpret_cast<void**>(&conn); }
};

// Stores text in a heap block of exactly its size, so that a read past
// its end is a read past the block.
void set_exact(Conn_Attrs* conn, const std::string& text) {
    // The extra byte is for the terminator, which the memcpy takes along from c_str(). The block
    // must come from malloc and is not freed here, since the record takes it over.
    char* p = static_cast<char*>(malloc(text.size() + 1));
    memcpy(p, text.c_str(), text.size() + 1);
    conn_set_error_owned(conn, p);
}

struct Split_Case {
    std::string text;
    std::string code;     // at most six characters
    std::string message;
    // 0 when the message comes back whole, 2 when it was cut or left out for its length.
    int result;
};

// The limits apply to the message, not to the whole text. After a code, 254 characters are kept
// and 255 are cut to the first 200 plus kTail. A text without a code gets EC0100 and a
// 13-character prefix: 242 characters make 255 and are kept, while 243 would make 256, so only the
// prefix is returned.
std::vector<Split_Case> split_cases() {
    std::string a242(242, 'a'), a243(243, 'a');
    std::string m254(254, 'm'), m255(255, 'm'), m293(293, 'q');
    return {
        {"[EC011]Error in build-connect Sock Failure", "EC011", "Error in build-connect Sock Failure", 0},
        {"[EC0195]Error when RECIEVING ,Net Recieve Error", "EC0195",
         "Error when RECIEVING ,Net Recieve Error", 0},
        {"boom", "EC0100", "common error\nboom", 0},
        {"", "EC0100", "common error\n", 0},
        {a242, "EC0100", "common error\n" + a242, 0},
        {a243, "EC0100", "common error\n", 2},
        // 261 characters with a five-character code: kept whole; 262: cut.
        {"[EC011]" + m254, "EC011", m254, 0},
        {"[EC011]" + m255, "EC011", m255.substr(0, 200) + kTail, 2},
        // 262 with a six-character code: whole; 263: cut.
        {"[EC0195]" + m254, "EC0195", m254, 0},
        {"[EC0195]" + m255, "EC0195", m255.substr(0, 200) + kTail, 2},
        {"[EC011]" + m293, "EC011", m293.substr(0, 200) + kTail, 2},
        // Texts that end inside the code or before the message.
        {"[x", "x", "", 0},
        {"[", "", "", 0},
        {"[EC01", "EC01", "", 0},
        {"[EC011]", "EC011", "", 0},
        {"[EC0195", "EC0195", "", 0},
        {"[EC0195]", "EC0195", "", 0},
        {"[EC0195]x", "EC0195", "x", 0},
    };
}

TEST(ErrorInfo, SplitsStoredTexts) {
    Conn_Owner c;
    for (const Split_Case& k : split_cases()) {
        SCOPED_TRACE(k.text.substr(0, 40));
        // Replaces the text of the previous case on the same connection, so the cases also run
        // over one another's leftovers.
        set_exact(c.conn, k.text);
        // Both buffers are larger than what may be written, which leaves room to see a write past
        // the end.
        char code[16];
        char message[300];
        memset(code, 0x55, sizeof code);
        memset(message, 0x55, sizeof message);
        EXPECT_EQ(k.result, ZQC_GetErrorInfo(c.handle(), code, message));
        // Six code bytes (zero-filled after a short code) and a terminator.
        std::string want_code = k.code + std::string(7 - k.code.size(), '\0');
        // Comparing seven bytes by length includes the zeros: "EC011" must be followed by two of
        // them, "EC0195" by one.
        EXPECT_EQ(want_code, std::string(code, 7));
        EXPECT_EQ((char)0x55, code[7]);
        EXPECT_EQ(k.message, std::string(message));
        // The message may take at most 257 bytes with its terminator, so everything from index 257
        // on must still hold the fill.
        for (size_t i = 257; i < sizeof message; ++i) ASSERT_EQ((char)0x55, message[i]) << i;
    }
}

TEST(ErrorInfo, ItemKeepsTheUncutMessage) {
    std::string m300(293, 'q');
    Error_Item* item = getErrorItem(("[EC011]" + m300).c_str());
    ASSERT_NE(nullptr, item);
    // 200 kept characters and the 27 of kTail give 227. The uncut 293 characters stay available in
    // full_text, counted without the code and its brackets.
    EXPECT_EQ(227, item->msg_len);
    EXPECT_EQ(293, item->full_len);
    ASSERT_NE(nullptr, item->full_text);
    EXPECT_EQ(m300, item->full_text);
    free_Error_Item(item);

    std::string plain(300, 'p');
    item = getErrorItem(plain.c_str());
    ASSERT_NE(nullptr, item);
    EXPECT_STREQ("EC0100", item->err_code);
    EXPECT_STREQ("common error\n", item->msg);
    // Without a code the message shrinks to the 13-character prefix, and full_text holds the whole
    // 300-character input.
    EXPECT_EQ(13, item->msg_len);
    EXPECT_EQ(300, item->full_len);
    EXPECT_EQ(plain, item->full_text);
    free_Error_Item(item);

    item = getErrorItem("[EC011]short");
    ASSERT_NE(nullptr, item);
    // A message that fits gets no second copy, so callers have to expect a null full_text with a
    // full_len of 0.
    EXPECT_EQ(0, item->full_len);
    EXPECT_EQ(nullptr, item->full_text);
    free_Error_Item(item);
    EXPECT_EQ(nullptr, getErrorItem(nullptr));
}

TEST(ErrorInfo, GetErrorInfoByKind) {
    char code[7], message[257];
    memset(code, 0x55, sizeof code);
    memset(message, 0x55, sizeof message);

    Conn_Owner c;
    // 100 means that the record holds no error; neither buffer is written, so a caller must not
    // read them after it.
    EXPECT_EQ(100, ZQC_GetErrorInfo(c.handle(), code, message));
    EXPECT_EQ((char)0x55, code[0]);
    EXPECT_EQ((char)0x55, message[0]);

    // The reader's own text is seen here (and only here).
    Cursor_Reader rd{};
    rd.Handle_Kind = ZQC_HK_CURSOR_READER;
    rd.Error_Text = strdup("[EC070]close failed");
    void* h = &rd;
    EXPECT_EQ(0, ZQC_GetErrorInfo(&h, code, message));
    EXPECT_STREQ("EC070", code);
    EXPECT_STREQ("close failed", message);
    // The reader lives on the stack and has no release call here, so its strdup text is freed by
    // hand.
    free(rd.Error_Text);

    Result* r = new_Result(4, nullptr);
    r->Error_Text = strdup("row text");
    h = r;
    EXPECT_EQ(0, ZQC_GetErrorInfo(&h, code, message));
    EXPECT_STREQ("EC0100", code);
    EXPECT_STREQ("common error\nrow text", message);
    free_Result(r);

    // A parameter set and unknown kinds: 0, nothing written.
    int32_t other[4] = {ZQC_HK_PARAMS, 0, 0, 0};
    // The kind is read from the first 32-bit field of a record, so a plain int32_t array can pose
    // as one.
    memset(code, 0x55, sizeof code);
    h = other;
    EXPECT_EQ(0, ZQC_GetErrorInfo(&h, code, message));
    other[0] = 9;
    EXPECT_EQ(0, ZQC_GetErrorInfo(&h, code, message));
    EXPECT_EQ((char)0x55, code[0]);
    EXPECT_EQ(0, ZQC_GetErrorInfoOption());
}

TEST(ErrorText, GettersByKind) {
    Conn_Owner c;
    conn_set_error(c.conn, "[EC011]Error in build-connect Sock Failure");
    // Seven characters of bracketed code and 35 of message; the terminator is not counted.
    const int n = 42;
    EXPECT_EQ(n, ZQC_GetErrorLen(c.handle()));
    char buf[64];
    memset(buf, 0x55, sizeof buf);
    int len = -7;
    // No buffer size is passed, so the caller has to provide room for what ZQC_GetErrorLen
    // reports.
    EXPECT_EQ(0, ZQC_GetError(c.handle(), buf, &len));
    EXPECT_EQ(n, len);
    EXPECT_EQ("[EC011]Error in build-connect Sock Failure", std::string(buf, n));
    EXPECT_EQ((char)0x55, buf[n]);  // no terminator
    len = -7;
    memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(0, GetConError(&c.conn, buf, &len));
    EXPECT_EQ(n, len);
    EXPECT_EQ((char)0x55, buf[n]);

    Result* r = new_Result(4, nullptr);
    r->Error_Text = strdup("in-row");
    void* h = r;
    EXPECT_EQ(6, ZQC_GetErrorLen(&h));
    len = 0;
    EXPECT_EQ(0, GetResError(&r, buf, &len));
    EXPECT_EQ("in-row", std::string(buf, (size_t)len));
    free_Result(r);

    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    h = lob;
    EXPECT_EQ(0, ZQC_GetErrorLen(&h));
    // A lob without an error leaves len as it was, so a caller must set it beforehand or check the
    // length first.
    len = -7;
    EXPECT_EQ(0, ZQC_GetError(&h, buf, &len));
    EXPECT_EQ(-7, len);
    lob_set_error(lob, "lob text");
    EXPECT_EQ(8, ZQC_GetErrorLen(&h));
    EXPECT_EQ(0, GetLobError(&lob, buf, &len));
    EXPECT_EQ("lob text", std::string(buf, (size_t)len));
    ZQC_Distroy_Lob(&lob);

    // A reader's text is not handed out here.
    Cursor_Reader rd{};
    rd.Handle_Kind = ZQC_HK_CURSOR_READER;
    rd.Error_Text = strdup("reader");
    h = &rd;
    memset(buf, 0x55, sizeof buf);
    len = -7;
    EXPECT_EQ(0, ZQC_GetErrorLen(&h));
    EXPECT_EQ(0, ZQC_GetError(&h, buf, &len));
    EXPECT_EQ(-7, len);
    EXPECT_EQ((char)0x55, buf[0]);
    free(rd.Error_Text);
}

TEST(ErrorText, NullHandlesTouchNothing) {
    void* null_var = nullptr;
    char buf[8] = "xxxxxxx";
    int len = -7;
    int type = -7;
    EXPECT_EQ(0, ZQC_GetErrorLen(&null_var));
    EXPECT_EQ(0, ZQC_GetErrorLen(nullptr));
    EXPECT_EQ(0, ZQC_GetError(&null_var, buf, &len));
    EXPECT_EQ(0, ZQC_GetError(nullptr, buf, &len));
    Conn_Attrs* nc = nullptr;
    Result* nr = nullptr;
    ZelqaLob_* nl = nullptr;
    EXPECT_EQ(0, GetConError(&nc, buf, &len));
    EXPECT_EQ(0, GetResError(&nr, buf, &len));
    EXPECT_EQ(0, GetLobError(&nl, buf, &len));
    EXPECT_EQ(0, GetConError(nullptr, buf, &len));
    // A null handle is an error of its own here, -3, whereas the plain length and text getters
    // answer 0 as if there were no error.
    EXPECT_EQ(-3, ZQC_GetErrorInfo(&null_var, buf, buf));
    EXPECT_EQ(-3, ZQC_GetErrorInfo(nullptr, buf, buf));
    EXPECT_EQ(-3, ZQC_GetAttr(&null_var, 2, buf, sizeof buf, &type, &len));
    EXPECT_EQ(-3, ZQC_GetAttr(nullptr, 2, buf, sizeof buf, &type, &len));
    EXPECT_EQ(-3, ZQC_SetAttr(&null_var, 11, (void*)"on", 2));
    EXPECT_EQ(-3, ZQC_GetErrorText(&null_var, buf, sizeof buf));
    // Still the starting values: none of the refused calls wrote a length or a type.
    EXPECT_EQ(-7, len);
    EXPECT_EQ(-7, type);
    EXPECT_STREQ("", buf);  // the bounded getter leaves a terminated buffer
}

TEST(ErrorText, BoundedGetterCutsAndTerminates) {
    Conn_Owner c;
    char buf[16];
    memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(0, ZQC_GetErrorText(c.handle(), buf, sizeof buf));
    EXPECT_STREQ("", buf);

    conn_set_error(c.conn, "[EC011]Error in build-connect Sock Failure");
    memset(buf, 0x55, sizeof buf);
    // Size 8 leaves room for seven characters and the terminator. The return value is still the
    // full length, so a result not below the size tells the caller that the text was cut.
    EXPECT_EQ(42, ZQC_GetErrorText(c.handle(), buf, 8));
    EXPECT_STREQ("[EC011]", buf);
    EXPECT_EQ((char)0x55, buf[8]);

    memset(buf, 0x55, sizeof buf);
    // With size 0 there is no room even for a terminator, so the buffer stays untouched while the
    // length is still reported.
    EXPECT_EQ(42, ZQC_GetErrorText(c.handle(), buf, 0));
    EXPECT_EQ((char)0x55, buf[0]);

    char whole[64];
    // 43 is the smallest size that holds all 42 characters and the terminator.
    EXPECT_EQ(42, ZQC_GetErrorText(c.handle(), whole, 43));
    EXPECT_STREQ("[EC011]Error in build-connect Sock Failure", whole);

    Result* r = new_Result(4, nullptr);
    r->Error_Text = strdup("in-row");
    void* h = r;
    EXPECT_EQ(6, ZQC_GetErrorText(&h, whole, sizeof whole));
    EXPECT_STREQ("in-row", whole);
    free_Result(r);
}

// A request on another thread replaces the text under the connection's
// lock; the one-call getter never sees a torn or freed text.
TEST(ErrorText, BoundedGetterAgainstAWriter) {
    Conn_Owner c;
    const std::string short_text = "[EC001]short";
    const std::string long_text = "[EC002]" + std::string(500, 'L');
    // Set before the thread starts, so that the reading loop cannot meet a connection without a
    // text.
    conn_set_error(c.conn, short_text.c_str());
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            // Held for one replacement only; leaving the loop body releases it and lets the reader
            // in.
            Conn_Lock_Guard guard(c.conn);
            conn_set_error(c.conn, (i % 2 ? long_text : short_text).c_str());
        }
    });
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        int n = ZQC_GetErrorText(c.handle(), buf, sizeof buf);
        std::string got(buf);
        // The texts are 12 and 507 characters long, so the returned length tells which one the
        // buffer must hold. A length from one and characters from the other would fail; the long
        // text is seen as its first 63 characters.
        if (n == (int)short_text.size()) {
            ASSERT_EQ(short_text, got);
        } else {
            ASSERT_EQ((int)long_text.size(), n);
            ASSERT_EQ(long_text.substr(0, sizeof buf - 1), got);
        }
    }
    stop = true;
    // The writer must have ended before c closes the connection that it uses.
    writer.join();
}

// Mode 1 prints errors and warnings, 2 only errors, 4 only warnings, 3 both and 0 neither. Server
// messages of type 'M' are printed in all five cases, and 'F' is treated like 'E'.
TEST(ErrorText, ReaderLinesFollowVerboseMode) {
    struct Case {
        int verbose;
        bool error, warning;
    } cases[] = {{1, true, true}, {0, false, false}, {2, true, false}, {4, false, true}, {3, true, true}};
    Conn_Owner c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.verbose);
        c.conn->verbose_mode = k.verbose;
        testing::internal::CaptureStdout();
        // The text carries format directives on purpose: it has to be printed as data, since used
        // as a format it would look for arguments that do not exist.
        reply_print_recv_text(c.conn, 'E', "bad %s %n");
        reply_print_recv_text(c.conn, 'F', "fatal");
        reply_print_recv_text(c.conn, 'W', "careful");
        reply_print_recv_text(c.conn, 'M', "hello");
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        std::string want;
        if (k.error) {
            want += "[EC031]Error in recv result :bad %s %n \n";
            want += "[EC031]Error in recv result :fatal \n";
        }
        if (k.warning) want += "[WC032]Server Warning in recv result :careful \n";
        want += "[MC033]Server send message :hello \n";
        EXPECT_EQ(want, out);
    }
}

}  // namespace
