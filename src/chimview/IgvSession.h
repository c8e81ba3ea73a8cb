// IgvSession: an IGV desktop session that loads the bundle's files, with
// paths relative to the session file, and opens at one locus.
#pragma once

#include <cstdint>
#include <string>

namespace chimview {

// Text for an XML attribute value: & < > " ' escaped.
std::string xml_escape(const std::string& s);

// The locus "REF:START-END" (1-based, inclusive) of `width` bases centred on
// `point`, kept within 1..`ref_length`.
std::string locus_around(const std::string& ref, uint64_t point, uint64_t ref_length, uint64_t width);

// Writes the session: genome fusions.fa; fusions.gtf, fusion_points.bed and
// fusions.bam as tracks; `locus` as the place to open at (none when empty).
// Throws textio::RunAbort{1} after a message on a write failure.
void write_igv_session(const std::string& path, const std::string& locus);

}  // namespace chimview
