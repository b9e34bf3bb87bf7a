#pragma once
// The overview built from one payload alone, as a first tree shows it: what every refreshed
// model must equal. The payload is read as the poller reads the text of a tree answer.

#include <memory>

#include "api/json_fast.h"
#include "core/problem_model.h"
#include "core/tree_model.h"
#include "core/tree_payload.h"
#include "core/tree_update.h"

namespace korvel {

inline std::shared_ptr<const tree_payload::PackedTree> packed_of(const json& payload)
{
    return std::make_shared<const tree_payload::PackedTree>(*FastJson::parse(payload.dump()));
}

inline std::shared_ptr<const TreeRows> rows_of(const json& payload)
{
    return std::make_shared<const TreeRows>(tree_rows(packed_of(payload)));
}

inline std::shared_ptr<const TreeRecords> records_of(const json& payload)
{
    return std::make_shared<const TreeRecords>(packed_of(payload));
}

inline std::unique_ptr<TreeModel> build_tree_model(const json& payload)
{
    auto model = std::make_unique<TreeModel>();
    model->show(tree_update(nullptr, rows_of(payload)));
    return model;
}

} // namespace korvel
