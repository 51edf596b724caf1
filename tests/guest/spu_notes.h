/* The notes spu_notes plays, shared with the tests that measure them: SPU_NOTES notes of SPU_NOTE_VSYNCS vsyncs
 * each, SPU_REST_VSYNCS vsyncs of silence after each. */
#pragma once

enum { SPU_NOTES = 2, SPU_NOTE_VSYNCS = 90, SPU_REST_VSYNCS = 20 };
