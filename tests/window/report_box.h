// The one check of a report box: the single box shown for an unexpected error, its title, icon,
// number, the start of its description and its source.
#pragma once

#include <QtTest>
#include <string>
#include <string_view>
#include <vector>

#include "window/dialogs.h"
#include "window/error_report.h"

namespace velmora::test {

// What is wrong with the boxes shown as the report of one error; empty when nothing is.
inline std::string reportBoxProblem(const std::vector<window::MessageBoxRequest>& boxes,
                                    long number, std::string_view source,
                                    std::string_view descriptionStart = {}) {
    if (boxes.size() != 1)
        return std::to_string(boxes.size()) + " boxes shown, not one";
    const window::MessageBoxRequest& box = boxes.front();
    if (box.title != window::kErrorReportTitle)
        return "title: " + box.title;
    if (box.icon != window::MessageIcon::Critical)
        return "not a critical box: " + box.text;
    const std::string head = "Unexpected Error Returned\rNmbr " + std::to_string(number) +
                             "\r\nDesc " + std::string(descriptionStart);
    if (!box.text.starts_with(head))
        return "text does not start with the number and description: " + box.text;
    if (box.text.find("\rSrce " + std::string(source) + "\r") == std::string::npos)
        return "text names another source: " + box.text;
    return {};
}

}  // namespace velmora::test

// Fails the test, saying why, unless the boxes are one report box of that error.
#define VERIFY_REPORT_BOX(boxes, ...)                                                     \
    do {                                                                                  \
        const std::string problem_ = velmora::test::reportBoxProblem(boxes, __VA_ARGS__); \
        QVERIFY2(problem_.empty(), problem_.c_str());                                     \
    } while (false)
