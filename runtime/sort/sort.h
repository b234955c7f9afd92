// The sort: sort_file takes a whole sequential file as input (sort_input
// any other source of records), sort_return hands the records back one at a
// time in key order, end_sort says whether the sort as a whole succeeded.
//
// Keys are byte ranges compared as digit strings (bytewise), all ascending;
// records with equal keys come back in input order. Up to a memory budget
// the sort works in memory; beyond it, sorted runs go to the sort work file
// and are merged from there, so a queue of any length sorts in bounded
// memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/file_status.h"
#include "runtime/sort/packed_key.h"

namespace orv {

struct SortKey {
    size_t offset;
    size_t length;
};

// Where a sort's records come from, read in order a piece at a time.
class SortInput {
  public:
    virtual ~SortInput() = default;
    // Up to want bytes into into; got is 0 at the end of the input.
    virtual FileStatus read(char* into, size_t want, size_t& got) = 0;
};

class Sorter {
  public:
    Sorter(std::string work_path, size_t record_length, std::vector<SortKey> keys,
           size_t memory_budget = 16u << 20);
    ~Sorter();
    Sorter(const Sorter&) = delete;
    Sorter& operator=(const Sorter&) = delete;

    FileStatus sort_file(const std::string& input_path);
    // The same over records from anywhere; name is how the input is named in
    // a status.
    FileStatus sort_input(SortInput& input, const std::string& name);
    // "00" with the next record, "10" after the last, "30" on a read error.
    // ordinal: the record's place in the input, from 0.
    FileStatus sort_return(std::string& record, uint64_t& ordinal);
    FileStatus sort_return(std::string& record) {
        uint64_t ignored;
        return sort_return(record, ignored);
    }
    FileStatus end_sort();

    size_t runs_spilled() const { return runs_.size(); }

  private:
    // Keys of up to 16 bytes in all are packed, so that sorting and merging
    // compare integers; the tie-break (input index in a chunk, run number
    // in the merge) keeps equal keys in input order.
    struct Run {
        long offset;  // in the work file
        size_t count;
        size_t next = 0;
        std::string buffer;
        size_t buffer_pos = 0;
        PackedKey head_key;  // of the record at buffer_pos, when keys pack
    };
    PackedKey pack(const char* record, uint32_t index) const;
    bool merge_after(size_t a, size_t b);  // run a's head comes after run b's
    void note_head(size_t run_index);
    FileStatus read_chunk(SortInput& input, const std::string& name, std::vector<char>& chunk,
                          size_t records, bool& at_end);
    bool less(const char* a, const char* b) const;
    size_t key_bytes() const;
    size_t per_record_cost() const;  // of a record held in memory, with its sort entry
    void sort_chunk(std::vector<char>& chunk, std::vector<uint32_t>& order);
    bool sort_digit_keys(const char* base, size_t n, std::vector<uint32_t>& order) const;
    FileStatus spill(std::vector<char>& chunk, uint64_t first_ordinal);
    size_t stride() const { return record_length_ + sizeof(uint64_t); }
    FileStatus fill(Run& run);
    const char* head(size_t run_index);

    std::string work_path_;
    size_t record_length_;
    std::vector<SortKey> keys_;
    bool packed_;  // the keys fit a PackedKey
    size_t budget_;
    std::FILE* work_ = nullptr;
    std::vector<Run> runs_;
    std::vector<char> memory_;     // the single run when nothing spilled
    std::vector<uint32_t> order_;  // its sorted order
    size_t memory_next_ = 0;
    std::vector<size_t> heap_;  // run indexes, merge order
    size_t total_ = 0;
    FileStatus failure_;
    bool sorted_ = false;
};

}  // namespace orv
