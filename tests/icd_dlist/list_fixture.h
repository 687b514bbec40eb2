// A bound context for display-list tests: the records of a list as bytes, and the GP commands
// a piece of code writes.
#ifndef QX4R_TESTS_ICD_DLIST_FIXTURE_H
#define QX4R_TESTS_ICD_DLIST_FIXTURE_H

#include <cstring>
#include <functional>
#include <vector>

#include "geometry_fixture.h"
#include "icd/dlist/dlist.h"

class ListTest : public GeometryTest {
protected:
    std::vector<uint8_t> Records(GLuint name)
    {
        DisplayList* list = FindList(context_, name);
        if (!list) return {};
        const uint8_t* start = ListRecords(list->block);
        return std::vector<uint8_t>(start, start + list->block->used);
    }

    std::vector<uint32_t> Words(GLuint name)
    {
        std::vector<uint8_t> bytes = Records(name);
        std::vector<uint32_t> words(bytes.size() / 4);
        if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }

    // Compiles `body` into list `name` with `mode`.
    void Compile(GLuint name, const std::function<void()>& body, GLenum mode = GL_COMPILE)
    {
        Gl().NewList(name, mode);
        body();
        Gl().EndList();
    }

    static uint32_t FloatWord(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
};

#endif
