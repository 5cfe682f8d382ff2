// Walking the chain of stored lines: next_line_at_hand, step_down, step_up, the
// view record's invariants, and a text far longer than 16 bits can count.
#include <string>
#include <vector>

#include "harness/machine_fixture.h"
#include "text/matcher.h"

namespace {

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + "\n";
    return text;
}

struct view_fixture : ::testing::Test {
    pc_config config;
    file_rec file{};
    view_rec view{};

    // Opens `data` as a named file on a screen of `rows` rows.
    void open(const std::string& data, uint16_t rows = 25) {
        config.rows = rows;
        config.files.push_back({"C:\\DOC.TXT", data});
        start_machine(config);
        file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
        view.file = &file;
        ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    }
};

TEST_F(view_fixture, EmptyInputCannotMove) {
    open("");
    EXPECT_EQ(stored_text(view.top), "\x0d");
    EXPECT_TRUE(pos_is_none(view.below));
    EXPECT_EQ(step_down(&view), 1);
    EXPECT_EQ(step_up(&view), 1);
    EXPECT_EQ(view.top_line, 1u);
    EXPECT_EQ(file.line_count, 0u);
}

// A window of 4 rows on 6 lines and the end line: the store grows only as
// far as the view needs, and both ends stop the steps without a change.
TEST_F(view_fixture, StepsGrowTheStoreOnDemandAndStopAtBothEnds) {
    open(numbered_lines(6), 5);
    EXPECT_EQ(stored_text(view.bottom), "4\x0c");
    EXPECT_EQ(stored_text(view.below), "5\x0c");
    EXPECT_EQ(file.line_count, 4u);

    ASSERT_EQ(step_down(&view), 0);
    EXPECT_EQ(file.line_count, 5u);  // one more line read to find the new below
    EXPECT_EQ(view.top_line, 2u);
    EXPECT_EQ(stored_text(view.top), "2\x0c");
    EXPECT_EQ(stored_text(view.bottom), "5\x0c");
    EXPECT_EQ(stored_text(view.below), "6\x0c");

    ASSERT_EQ(step_down(&view), 0);
    ASSERT_EQ(step_down(&view), 0);
    EXPECT_EQ(stored_text(view.bottom), "\x0d");
    EXPECT_TRUE(pos_is_none(view.below));
    view_rec before = view;
    EXPECT_EQ(step_down(&view), 1);
    EXPECT_EQ(view.top_line, before.top_line);
    EXPECT_TRUE(far_equal(view.top.line, before.top.line));

    for (int i = 0; i < 3; ++i) ASSERT_EQ(step_up(&view), 0);
    EXPECT_EQ(view.top_line, 1u);
    EXPECT_EQ(stored_text(view.top), "1\x0c");
    EXPECT_EQ(stored_text(view.bottom), "4\x0c");
    EXPECT_EQ(stored_text(view.below), "5\x0c");
    EXPECT_EQ(step_up(&view), 1);
    EXPECT_EQ(view.top_line, 1u);
}

TEST_F(view_fixture, NextLineLinksBothWaysAndReturnsNoneAtTheEnd) {
    open("a\nb", 3);  // a window of two rows holds the whole text
    text_pos first = file.first_line;
    text_pos second = next_line_at_hand(&file, first);
    EXPECT_EQ(stored_text(second), "b\x0d");
    EXPECT_TRUE(far_equal(line_prev(second).line, first.line));
    EXPECT_TRUE(pos_is_none(line_prev(first)));
    EXPECT_TRUE(pos_is_none(next_line_at_hand(&file, second)));
    EXPECT_TRUE(pos_is_none(next_line_at_hand(&file, second)));  // and again: nothing changes
    EXPECT_EQ(file.line_count, 1u);
}

TEST_F(view_fixture, TextShorterThanTheWindowEndsAtBottom) {
    open("x\ny\n");
    EXPECT_EQ(stored_text(view.bottom), "\x0d");
    EXPECT_TRUE(pos_is_none(view.below));
    EXPECT_EQ(pc_row_text(1)[0], 'y');
    EXPECT_EQ(pc_row_text(3), std::string(80, ' '));
}

// 200,000 lines: the store walks to the very last one, in expanded memory
// and then in conventional blocks, with line numbers and the count past 16
// bits, and every line on the way is linked both ways.
TEST_F(view_fixture, TwoHundredThousandLinesWalkedToTheEnd) {
    config.ems_pages = 80;  // most of what the text needs; the rest from DOS blocks
    std::string data;
    for (int i = 1; i <= 200000; ++i) data += std::to_string(i % 10) + "\n";
    open(data);
    while (step_down(&view) == 0) {
    }
    EXPECT_EQ(file.line_count, 200000u);
    EXPECT_EQ(view.top_line, 200001u - 23u);
    EXPECT_EQ(stored_text(view.bottom), "\x0d");
    EXPECT_EQ(ems_pool.mode, POOL_EMS_FULL);
    show_status(&view);
    EXPECT_EQ(pc_row_text(24).substr(64), std::string("  199978/200000 "));

    line_number walked_back = 0;
    while (step_up(&view) == 0) ++walked_back;
    EXPECT_EQ(walked_back, 199977u);
    EXPECT_EQ(view.top_line, 1u);
    EXPECT_EQ(stored_text(view.top), "1\x0c");
    EXPECT_TRUE(pc_faults().empty());
}

// Runs of lines, read on from the input and taken many at a time, cover
// every line once and in order; a match is looked for a run at a time and
// finds the lines that a match line by line finds, on lines of every width
// (a width byte may hold the pattern's first byte) over many blocks.
TEST_F(view_fixture, RunsCoverEveryLineAndFindWhatLinesFind) {
    std::string data;
    for (int i = 1; i <= 3000; ++i) {
        data += std::to_string(i) + " " + std::string(static_cast<size_t>(i * 7 % 70), '.');
        if (i % 37 == 0 || i % 256 == 0 || i % 256 == 255) data += " Kiwi";
        data += "\n";
    }
    open(data);
    // The line's number, or 3001 for the end line after the last.
    auto number = [](text_pos line) {
        const std::string text = stored_text(line);
        return text == "\x0d" ? 3001 : std::stoi(text);
    };
    for (const char* pattern : {"Kiwi", "?iwi", "*Kiwi"}) {
        SCOPED_TRACE(pattern);
        std::vector<int> expected;
        std::vector<int> found;
        int covered = number(view.bottom);
        line_run run;
        for (text_pos at = view.bottom; run_after(&file, at, &run); at = run.last) {
            EXPECT_EQ(number(run.first), covered + 1);
            for (text_pos line = run.first;; line = line_next(line)) {
                if (match_line(pattern, line)) expected.push_back(number(line));
                if (pos_equal(line, run.last)) break;
            }
            // The run searched again after each line found.
            line_run rest = run;
            for (;;) {
                text_pos hit;
                line_number index = 0;
                ems_map(rest.first.page);
                if (!match_in_run(pattern, rest, &hit, &index)) break;
                found.push_back(number(hit));
                if (index == rest.count) break;
                rest.first = line_next(hit);
                rest.count -= index;
            }
            covered = number(run.last);
        }
        EXPECT_EQ(covered, 3001);
        EXPECT_EQ(found, expected);
        EXPECT_GT(expected.size(), 80u);
    }
}

// What the store holds, line by line: each line's place, header and text,
// and where its link back leads.
std::vector<std::string> store_as_lines(const file_rec& file) {
    std::vector<std::string> lines;
    for (text_pos line = file.first_line; !pos_is_none(line); line = line_next(line)) {
        ems_map(line.page);
        const text_pos prev = line_prev(line);
        lines.push_back(std::to_string(line.page) + ":" + std::to_string(line.line.segment) + ":" +
                        std::to_string(line.line.offset) + " flags " +
                        std::to_string(far_bytes(line.line, LINE_TEXT)[LINE_FLAGS]) + " back " +
                        std::to_string(prev.page) + ":" + std::to_string(prev.line.offset) + " " +
                        stored_text(line));
    }
    return lines;
}

// Lines stored a run at a time lie where, and read as, lines stored one at
// a time: in expanded memory and in conventional blocks once it is full, with
// wrapped, tabbed, Shift-JIS and control-character lines of every width, up
// to a last line with no line end.
TEST_F(view_fixture, RunsStoreWhatSingleLinesStore) {
    std::string data;
    for (int i = 1; i <= 6000; ++i) {
        data += std::to_string(i) + std::string(static_cast<size_t>(i * 13 % 190), 'x');
        if (i % 7 == 0) data += "\t\x01\x82\xa0";
        data += i % 11 == 0 ? "\r\n" : "\n";
    }
    data += "no line end";
    config.ems_pages = 16;
    std::vector<std::string> one_at_a_time;
    open(data);
    for (text_pos line = view.bottom; !pos_is_none(line);) {
        ems_map(line.page);
        line = next_line_at_hand(&file, line);
    }
    one_at_a_time = store_as_lines(file);
    ASSERT_EQ(ems_pool.mode, POOL_EMS_FULL);
    // The last line keeps its whole room, to go on in place should the
    // input grow.
    const uint16_t last_room = file.last_room;
    const far_addr carved_to = ems_pool.cursor;

    config.files.clear();
    open(data);
    line_run run;
    for (text_pos at = view.bottom; run_after(&file, at, &run); at = run.last) {
    }
    EXPECT_EQ(store_as_lines(file), one_at_a_time);
    EXPECT_EQ(file.last_room, last_room);
    EXPECT_TRUE(far_equal(ems_pool.cursor, carved_to));
    EXPECT_GT(one_at_a_time.size(), 6000u);
}

}  // namespace
