// InputSource: decoded input in place of a plain file.
//
// Inputs may be gzip or bgzip compressed, and an alignment input may be BAM
// or CRAM; the content decides, not the file name. A compressed file is
// handed out decompressed; a BAM or CRAM file as the SAM text of its header
// and records, each record formatted as htslib's sam_format1 writes it, one
// line per record. A plain regular file gets no source at all: LineReader
// reads it itself.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct htsFile;
struct sam_hdr_t;

namespace textio {

// What an input may hold besides (compressed) text.
enum class InputKind {
  text,        // text only
  alignments,  // SAM text, or BAM or CRAM turned into SAM text
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Reads up to `n` bytes into `buf` and returns their number, 0 at the end
  // of the data, -1 on a failure (reported on standard error first).
  virtual ptrdiff_t read(char* buf, size_t n) = 0;
  // The input's format in words: "gzip", "BAM", "CRAM", ...
  virtual const char* format() const = 0;
  // For a BAM input decompressed on htslib's threads, before anything is
  // read: hands over the open file and its header (the caller closes and
  // frees them), for a reader that takes its records whole; the source
  // then gives nothing more. False for any other input.
  virtual bool release_bam(htsFile*& fp, sam_hdr_t*& hdr) {
    (void)fp;
    (void)hdr;
    return false;
  }
};

enum class Detected {
  plain,    // plain text in a regular file: no source, the descriptor is untouched
  decoded,  // `source` reads the input
  refused,  // a content this input cannot take, or a header that cannot be read;
            // reported on standard error
};

// Looks at the first bytes of `fd`, open for reading on `path`, and makes the
// source that decodes it. `regular` tells whether `fd` is a regular file,
// whose first bytes can be looked at without consuming them; any other
// input (a pipe) always gets a source, which may hand out plain text. The
// source reads through its own duplicate of `fd`.
Detected open_input_source(int fd, bool regular, const std::string& path, InputKind kind,
                           std::unique_ptr<InputSource>& source);

// The FASTA file with which CRAM inputs are decoded; empty (the default):
// the reference that the CRAM header names.
void set_alignment_reference(const std::string& fasta);
const std::string& alignment_reference();

// The threads on which htslib decompresses BAM and bgzip inputs opened
// after the call, besides the reading thread; 1 (the default) or 0: none,
// the reading thread decodes.
void set_decode_threads(unsigned n);

}  // namespace textio
