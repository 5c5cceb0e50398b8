// One query to the remote site and its rows, freed with the object.
#ifndef UMBRAVEX_QUERY_ROWS_H
#define UMBRAVEX_QUERY_ROWS_H

#include <stdlib.h>

#include <string>
#include <vector>

#include "livestatus_client.h"
#include "umbravex.h"

class QueryRows {
 public:
	QueryRows(const std::string &query, std::vector<const char *> columns) : columns_(std::move(columns)) {
		first_ = static_cast<result_list *>(calloc(1, sizeof(result_list)));
		count_ = livestatus_query(first_, input_source, query.c_str(), columns_.data(), (int)columns_.size());
	}
	~QueryRows() { free_livestatus_result(first_, (int)columns_.size()); }
	QueryRows(const QueryRows &) = delete;
	QueryRows &operator=(const QueryRows &) = delete;
	// Rows of the answer, -1 for a failed query.
	int count() const { return count_; }
	std::vector<char **> all() const {
		std::vector<char **> rows;
		if (count_ > 0)
			for (const result_list *r = first_; r && r->set; r = r->next)
				rows.push_back(r->set);
		return rows;
	}

 private:
	std::vector<const char *> columns_;
	result_list *first_;
	int count_;
};

#endif
