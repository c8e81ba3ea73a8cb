// Step 2, the annotation reader: the accepted lines of a gene annotation
// as Exon records, the lines of other chromosomes and gene types in two
// side files, and the messages about what was left out.
#pragma once

#include <string>
#include <vector>

#include "Exon.h"

// Step 2: reads the annotation file `gene_file` and appends one Exon per
// accepted line to `exons`, in file order. Lines whose chromosome column
// does not start with a digit, X, Y or M go to `output_gene_file` +
// ".notchrgenes"; lines with another gene type go to `output_gene_file` +
// ".strange_gene_type". Of an Ensembl or GENCODE line, the chromosome is
// tested without its "chr", then the feature kind (only "exon" lines are
// read, and no gene_id ending in "_PAR_Y"), then the biotype; the lines of
// other features and the _PAR_Y copies go nowhere and are counted in one
// line on standard error. When no line becomes an exon, one line on standard
// error counts what became of them and says why. Malformed lines are
// skipped, the first ten with a message each, the rest counted. Both side
// files are created before the annotation is opened. A missing annotation
// file prints "can't open file PATH" on standard output and ends the run
// with status 1 (throws textio::RunAbort). A plain regular file is read
// once, in large blocks parsed on up to eight threads; any other input
// (a pipe, compressed data) line by line.
void read_annotation(const char* gene_file, std::vector<Exon>& exons, std::string output_gene_file);
