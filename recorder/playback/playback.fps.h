// The frame-rate probe: a channel's rate and resolution index from the
// first FSH of that channel in a play file.
#pragma once

// AVI files (avi 1) are walked from the end of the recorder's 2048-byte
// header; their FSHs are the text chunks tagged text_tag[0] or [1].  Raw
// stream files (avi 0) are walked record by record within their SFH size.
// The rate, with *res set; -1 when the file cannot be opened or (AVI) has
// no FSH of the channel; raw files give 0 when none is found.
int __get_fps_of_decoderfile(const char *path, int channel, int *res, int avi, const char (*text_tag)[5]);
