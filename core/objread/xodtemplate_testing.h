/*
 * xodtemplate_testing.h: a fixture for the object definition reader's tests: object files
 * written into a fresh folder, read by the real reader, with the console output (every
 * logged message and the time-period parse messages) captured.
 */
#ifndef SENTREL_XODTEMPLATE_TESTING_H
#define SENTREL_XODTEMPLATE_TESTING_H

#include <gtest/gtest.h>
#include <site/temp_dir.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sentrel/configuration.h>
#include <sentrel/logging.h>
#include <sentrel/xodtemplate.h>

class XodReader : public ::testing::Test {
protected:
	std::filesystem::path dir;
	std::string out;  // console output of the last read

	site::testing::TempDir temp_dir_{"xodtemplate-test"};  // removed with the fixture
	void SetUp() override {
		verify_config = TRUE;
		daemon_mode = FALSE;
		use_syslog = FALSE;
		dir = temp_dir_.path();
		xodtemplate_reset_reader();
	}

	void TearDown() override { xodtemplate_release_reader(); }

	std::string write(const std::string &name, const std::string &text) {
		std::filesystem::path p = dir / name;
		std::filesystem::create_directories(p.parent_path());
		std::ofstream(p) << text;
		return p.string();
	}

	template <class Fn> int captured(Fn fn) {
		fflush(stdout);
		::testing::internal::CaptureStdout();
		int result = fn();
		fflush(stdout);
		out = ::testing::internal::GetCapturedStdout();
		return result;
	}

	int read_file(const std::string &path, int options = READ_ALL_OBJECT_DATA) {
		return captured([&] { return xodtemplate_process_config_file(path.c_str(), options); });
	}

	// Writes one file and reads it.
	int read_text(const std::string &text, int options = READ_ALL_OBJECT_DATA) {
		return read_file(write("objects.cfg", text), options);
	}

	int resolve() {
		return captured([] {
			int r = xodtemplate_resolve_objects();
			xodtemplate_destroy_template_trees();
			xodtemplate_clean_additive_strings();
			return r;
		});
	}

	// Reads a file and resolves the templates, as the reader's front does.
	int read_and_resolve(const std::string &text) {
		int r = read_text(text);
		if (r != OK)
			return r;
		std::string reading = out;
		r = resolve();
		out = reading + out;
		return r;
	}

	std::string path_of(const std::string &name) const { return (dir / name).string(); }

	// Console lines of the last read.
	std::vector<std::string> lines() const {
		std::vector<std::string> result;
		std::istringstream in(out);
		for (std::string l; std::getline(in, l);)
			result.push_back(l);
		return result;
	}

	// Records of one list, in list order.
	template <class T> static std::vector<T *> all(T *head) {
		std::vector<T *> v;
		for (T *r = head; r; r = r->next)
			v.push_back(r);
		return v;
	}
};

// Replaces every "{F}" by the file name.
inline std::string with_file(std::string text, const std::string &file) {
	for (size_t at; (at = text.find("{F}")) != std::string::npos;)
		text.replace(at, 3, file);
	return text;
}

#endif /* SENTREL_XODTEMPLATE_TESTING_H */
