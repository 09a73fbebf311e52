// The kind bytes of the protocol: what opens a command on the way out and
// each message of a reply on the way in. The names follow the test
// server's encoders (text_message, count_message, insert_id, block_head,
// row, return_message, out_message, describe_params, K).
#ifndef ZQC_MESSAGE_KIND_H
#define ZQC_MESSAGE_KIND_H

// Client to server.
enum Frame_Kind : char {
    FRAME_COMMAND = '?',        // a command frame: text and count word
    FRAME_CONTINUE = '.'        // more rows of a 200-row portion, please
};

// Server to client.
enum Message_Kind : char {
    MSG_END = 'K',              // the reply ends (after a count or a block: the whole reply)
    MSG_ERROR = 'E',            // string: a server error
    MSG_FATAL = 'F',            // string: a server error, read as 'E'
    MSG_WARNING = 'W',          // string: a server warning
    MSG_MESSAGE = 'M',          // string: a server message
    MSG_DELETE_COUNT = 'D',     // int32: rows deleted
    MSG_UPDATE_COUNT = 'U',     // int32: rows updated
    MSG_INSERT_ID = 'I',        // string: the row id of an inserted row
    MSG_BLOCK_HEAD = 'A',       // column descriptions; rows follow
    MSG_ROW = 'R',              // one value per column
    MSG_ROW_WITH_ID = '*',      // a row id string, then one value per column
    MSG_RETURN_VALUE = 'O',     // int32 wire type, int32 size, the value
    MSG_OUT_VALUE = 'P',        // int32 index, then as 'O'
    MSG_PARAM_DESC = '$'        // the parameters of a statement just prepared
};

// The login answer's first byte.
enum Login_Answer : char {
    LOGIN_OK = 'K',             // a 201 server
    LOGIN_NOTICE = 'N'          // a 301 server: five bytes follow, the last 'K'
};

inline bool is_error_kind(char k) { return k == MSG_ERROR || k == MSG_FATAL; }
inline bool is_notice_kind(char k) { return k == MSG_WARNING || k == MSG_MESSAGE; }
inline bool is_text_kind(char k) { return is_error_kind(k) || is_notice_kind(k); }
inline bool is_row_kind(char k) { return k == MSG_ROW || k == MSG_ROW_WITH_ID; }

#endif
