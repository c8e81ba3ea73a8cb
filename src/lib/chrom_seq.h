// Chromosome sequences and strand helpers: the chromosome files of a
// chromosome directory, the complement of bases and the trace that the steps
// print while they read chromosomes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
// Appends the sequence of the chromosome file `path` to `sequence`: the first
// line (the header) is skipped whatever it holds; every later non-empty line
// is appended with one trailing carriage return removed; case is kept.
// Prints the trace of the reading (trace_chrom_start with PATH, then
// trace_chrom_size); a file that cannot be opened leaves `sequence`
// unchanged. A read
// error inside the file is reported on standard error and ends the run
// (RunAbort{1}): a truncated chromosome would give wrong sequences silently.
void readchrom(const char* path, std::string& sequence);

// The trace of reading one chromosome, on standard output, flushed: the line
// " read chrom: SOURCE" when the reading starts, then, when it ends, "Unable
// to open file" if the chromosome could not be opened (no line end, so it
// shares the size line) and the line "chrom size:SIZE". Every step that
// reads a chromosome prints it so.
void trace_chrom_start(std::string_view source);
void trace_chrom_size(bool opened, uint64_t size);

// Complement of one base: A<->T, C<->G (and lower case alike); any other
// letter B..S (b..s) gives N (n); every other value gives 'N'.
int complement(int c);

// Reverse complement of `s`, of the same length.
std::string revcomp(const std::string& s);

// The part of `path` after its last '/'; without '/', after its last '\';
// without either, the whole text.
std::string basename2(std::string path);
