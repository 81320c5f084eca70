#pragma once
// The protection schemes of one file, packed in one string. A file names one scheme or two, so
// they fit in the string's own room: a slot of the ring holds them without a heap block, and the
// end of a scan has no block per protected file to give back, each to the worker's heap that made it.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

class SchemeList {
public:
    SchemeList() = default;
    SchemeList(std::initializer_list<std::string_view> schemes) {
        for (std::string_view s : schemes) push_back(s);
    }
    template <class It>
    void assign(It first, It last) {
        packed.clear();
        for (; first != last; ++first) push_back(*first);
    }
    // A scheme is a FourCC as text (at most 8 bytes) or a word; one of more than 255 bytes keeps
    // its first 255.
    void push_back(std::string_view scheme) {
        if (scheme.size() > 255) scheme = scheme.substr(0, 255);
        packed += static_cast<char>(scheme.size());
        packed += scheme;
    }
    void clear() { packed.clear(); }
    bool empty() const { return packed.empty(); }
    size_t size() const {
        size_t n = 0;
        for (auto it = begin(); it != end(); ++it) ++n;
        return n;
    }
    std::string_view operator[](size_t i) const {
        auto it = begin();
        std::advance(it, i);
        return *it;
    }
    bool operator==(const SchemeList& other) const { return packed == other.packed; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;
        explicit const_iterator(const char* p) : at(p) {}
        std::string_view operator*() const { return {at + 1, static_cast<unsigned char>(*at)}; }
        const_iterator& operator++() {
            at += 1 + static_cast<unsigned char>(*at);
            return *this;
        }
        bool operator==(const const_iterator& o) const { return at == o.at; }
        bool operator!=(const const_iterator& o) const { return at != o.at; }

    private:
        const char* at;
    };
    const_iterator begin() const { return const_iterator(packed.data()); }
    const_iterator end() const { return const_iterator(packed.data() + packed.size()); }

private:
    std::string packed;  // each scheme as a byte holding its length, then its bytes
};
