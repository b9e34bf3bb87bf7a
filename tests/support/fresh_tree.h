#pragma once
// The overview built from one payload alone, as a first tree shows it: what every refreshed
// model must equal.

#include <memory>

#include "core/tree_model.h"
#include "core/tree_update.h"

namespace korvel {

inline std::shared_ptr<const TreeRows> rows_of(const json& payload)
{
    return std::make_shared<const TreeRows>(tree_rows(payload));
}

inline std::unique_ptr<TreeModel> build_tree_model(const json& payload)
{
    auto model = std::make_unique<TreeModel>();
    model->show(tree_update(nullptr, rows_of(payload)));
    return model;
}

} // namespace korvel
