// Register values recorded from real processors (data/cpuid-samples.tsv),
// replayed through the scripted processor: the verdict, the bytes written and
// the CPUID leaves asked must be those the file records for each processor.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "report_capture.h"
#include "scripted_processor.h"

namespace avxlevel::testing {
namespace {

struct RecordedProcessor {
  std::string name;
  ProcessorScript processor;
  int exit_status = -1;
  std::string output;
  std::string leaves;  // "0/0 1/0 7/0"
};

// What gtest prints of a failing case: the processor's name and the
// registers the decision reads, in the file's own notation.
void PrintTo(const RecordedProcessor& row, std::ostream* out) {
  const auto hex = [](uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(8) << std::setfill('0') << value;
    return text.str();
  };
  const ProcessorScript& cpu = row.processor;
  *out << row.name << ": leaf0_eax=" << hex(cpu.leaf0_eax) << " leaf1_ecx=" << hex(cpu.leaf1.ecx)
       << " leaf7_ebx=" << hex(cpu.leaf7.ebx) << " xcr0=" << hex(cpu.xcr0);
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
  return fields;
}

uint32_t Hex(const std::string& text) {
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// The file writes the newline character as the two characters \n.
std::string Unescape(const std::string& text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      result += '\n';
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

// "0,1,7" becomes "0/0 1/0 7/0": every query is made with subleaf 0.
std::string LeafQueries(const std::string& leaves) {
  std::string result;
  std::istringstream stream(leaves);
  for (std::string leaf; std::getline(stream, leaf, ',');) {
    if (!result.empty()) result += ' ';
    result += leaf + "/0";
  }
  return result;
}

std::vector<RecordedProcessor> LoadRecordedProcessors() {
  std::vector<RecordedProcessor> rows;
  std::ifstream file(AVXLEVEL_CPUID_SAMPLES);
  std::vector<std::string> header;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = SplitTabs(line);
    if (header.empty()) {
      header = fields;
      continue;
    }
    std::map<std::string, std::string> column;
    for (size_t i = 0; i < header.size() && i < fields.size(); ++i) column[header[i]] = fields[i];

    RecordedProcessor row;
    row.name = column["name"];
    row.processor.leaf0_eax = Hex(column["leaf0_eax"]);
    row.processor.leaf1 = {Hex(column["leaf1_eax"]), Hex(column["leaf1_ebx"]),
                           Hex(column["leaf1_ecx"]), Hex(column["leaf1_edx"])};
    row.processor.leaf7 = {Hex(column["leaf7_eax"]), Hex(column["leaf7_ebx"]),
                           Hex(column["leaf7_ecx"]), Hex(column["leaf7_edx"])};
    // The dumps come from systems that had enabled the AVX state.
    row.processor.xcr0 = 0x7;
    row.exit_status = std::atoi(column["expected_exit"].c_str());
    row.output = Unescape(column["expected_stdout"]);
    row.leaves = LeafQueries(column["expected_leaves"]);
    rows.push_back(row);
  }
  return rows;
}

const std::vector<RecordedProcessor>& RecordedProcessors() {
  static const std::vector<RecordedProcessor> rows = LoadRecordedProcessors();
  return rows;
}

// The CPUID queries alone, without the XCR0 reads between them.
std::string CpuidQueriesOnly(const std::string& queries) {
  std::string result;
  std::istringstream stream(queries);
  for (std::string query; stream >> query;) {
    if (query == "xcr0") continue;
    if (!result.empty()) result += ' ';
    result += query;
  }
  return result;
}

class RecordedProcessorTest : public ::testing::TestWithParam<RecordedProcessor> {};

TEST_P(RecordedProcessorTest, VerdictBytesAndLeaves) {
  const RecordedProcessor& row = GetParam();
  LoadProcessor(row.processor);

  const CapturedReport report = CaptureReport();
  EXPECT_EQ(static_cast<int>(report.level), row.exit_status);
  EXPECT_EQ(report.output, row.output);
  EXPECT_EQ(CpuidQueriesOnly(RecordedQueries()), row.leaves);
}

INSTANTIATE_TEST_SUITE_P(
    CpuidSamples, RecordedProcessorTest, ::testing::ValuesIn(RecordedProcessors()),
    [](const ::testing::TestParamInfo<RecordedProcessor>& case_info) {
      // gtest names allow letters, digits and underscores only.
      std::string name;
      for (char c : case_info.param.name.substr(0, case_info.param.name.find(" ["))) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name + "_" + std::to_string(case_info.index);
    });

TEST(RecordedProcessorFile, IsReadAndComplete) {
  ASSERT_FALSE(RecordedProcessors().empty()) << "cannot read " << AVXLEVEL_CPUID_SAMPLES;
  for (const RecordedProcessor& row : RecordedProcessors()) {
    EXPECT_FALSE(row.name.empty());
    EXPECT_FALSE(row.output.empty()) << row.name;
    EXPECT_FALSE(row.leaves.empty()) << row.name;
  }
}

}  // namespace
}  // namespace avxlevel::testing
