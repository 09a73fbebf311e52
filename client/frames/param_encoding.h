// Parameter values on the wire: the parameter block after a command frame
// and the batch block after a batch frame. The writers are pure: they fill
// a Block_Writer whose sink the sender chooses.
#ifndef ZQC_PARAM_ENCODING_H
#define ZQC_PARAM_ENCODING_H

#include "frames/block_writer.h"
#include "records/conn_attrs.h"
#include "records/param_set.h"

// The parameter block of a set of single values: every entry but the
// RETURN ones, one never bound as a NULL IN value. false when the sink
// failed; *failed_c_type is then the client type of the entry being written
// (0 when none).
bool write_param_block(const ZQCSParam* set, Block_Writer* w, int* failed_c_type);

// The batch block of an array set: row 0 as a parameter block of IN
// values, the later rows packed in chunks of whole rows. type_byte: each
// element of a later row starts with its type byte (a server that answered
// the login with 'N'). false when the sink failed or memory ran out.
bool write_batch_block(const ZQCSParam* set, bool type_byte, Block_Writer* w);

// Every bound LOB's length fits the block's int32 field.
bool params_lobs_fit(const ZQCSParam* set);

// The type byte of a client type in a batch block.
int getDBTYPE(int c_type);

// Writes the parameter block of set to the connection (not flushed). 0, or
// -1 when it could not all go (the stream is then refused); a set made by
// the library loses its IN copies. An array set is left alone.
int send_params(Conn_Attrs* conn, ZQCSParam* set);
// Writes the batch block of an array set and releases its contents.
void zqc_sendparamS(Conn_Attrs* conn, ZQCSParam* set);

// Count word of a single command's frame for set: its entries but the
// RETURN ones (0 for none, and for an array set).
int params_frame_count(const ZQCSParam* set, bool procedure_call);

// 0 when set can go out; -1 with the text in the connection when one of
// its values cannot (nothing sent, the stream untouched).
int params_sendable(Conn_Attrs* conn, const ZQCSParam* set);

#endif
