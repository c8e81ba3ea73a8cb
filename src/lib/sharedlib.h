// Helpers shared across the library: chromosome files and strand helpers,
// and the exon-path search of the junction library.
#pragma once

#include <string>

// ---- Chromosome sequences and strand helpers --------------------------------

// ---- Exon-path search of the junction library -------------------------------
