// Where the sequence step finds a chromosome: a file of a chromosome
// directory (plain or compressed), or a sequence of a whole-genome FASTA.
#pragma once

#include <cstdint>
#include <string>

#include "GenomeFasta.h"

// The file to read for chromosome file `path` (DIR/NAME.fa): the file
// itself, else PATH.gz when only that exists, else `path` (whose failure to
// open readchrom reports).
std::string chrom_file_path(const std::string& path);

// Prints the lines that readchrom prints for a chromosome file, for
// chromosome `chrom` of `genome`: " read chrom: FASTA:NAME" and
// "chrom size:N", with "Unable to open file" before the size when the
// genome holds no such sequence. Sets `size` (0 then) and returns the name
// of the sequence in the genome (empty then).
std::string announce_genome_chrom(const GenomeFasta& genome, const std::string& chrom, uint64_t& size);
