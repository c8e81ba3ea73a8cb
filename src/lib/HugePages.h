// A hint for large buffers that are filled once, such as a chromosome
// sequence or the records of a whole annotation.
#pragma once

#include <cstddef>

// The size of the system's memory pages, from sysconf(_SC_PAGESIZE).
size_t page_size();

// Asks the kernel to back the whole 2 MiB pages inside [p, p + n) with huge
// pages, so that filling the buffer takes a page fault per 2 MiB instead of
// one per 4 KiB. Only a hint: where the system offers no such thing, or
// declines, nothing changes.
void advise_huge_pages(void* p, size_t n);

// The same hint for the heap that malloc grows: makes it grow in large
// steps and asks for huge pages on whatever it holds beyond the part
// already advised. Meant to be called now and then (every few thousand
// records) while a step fills millions of small records.
void advise_heap_huge_pages();

// Ends what advise_heap_huge_pages() began: malloc grows the heap in its
// default steps again, so that later steps, which hold far less, do not
// keep large unused steps of heap.
void end_heap_huge_pages();

// Faults in the whole pages inside [p, p + n) for writing, a slice per
// thread on `threads` threads (one madvise call each instead of a page
// fault per page), so that the kernel clears the pages of a large buffer
// on several cores. Only a hint: where the system does not offer it,
// nothing changes.
void prefault_on_threads(void* p, size_t n, unsigned threads);
