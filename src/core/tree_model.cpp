#include "core/tree_model.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QBrush>
#include <QIcon>
#include <QStringBuilder>
#include <QVariant>

#include "core/icons.h"
#include "core/status_words.h"
#include "core/tree_payload.h"
#include "core/tree_update.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

const QString FLAG_SEPARATOR = u" · "_s;

// Groups nest at most this deep; a group further down hangs at the root. No estate comes near
// it, and Qt's items, proxy and views handle a tree recursively: a chain of some ten thousand
// groups in a broken answer would otherwise exhaust the stack.
constexpr int MAX_GROUP_DEPTH = 64;

constexpr int DOT_SIZE = 12; // the tree's dots are drawn at dot_icon's default size

// Status words, decimal ids and the null marker are ASCII: the UTF-8 bytes of a payload
// text compare exactly with them, and key texts can be put together from them.
QLatin1StringView bytes(const std::string& text)
{
    return QLatin1StringView(text.data(), qsizetype(text.size()));
}

QString qtext(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

using tree_payload::Field;
using tree_payload::List;

// The read forms of json_read, on a record of either decoded form. Texts are read without
// a copy where the member is text: this runs for several members of every row.

Id id_of(const jr::Value& value)
{
    return jr::whole_number(value);
}

bool truthy_of(const jr::Value& value)
{
    return jr::truthy(value);
}

// jr::text_with_default: `storage` keeps a text that had to be made (a number).
std::string_view text_with_default(const jr::Value& value, std::string_view def,
                                   std::string& storage)
{
    return jr::text_of(value, storage).value_or(def);
}

QString qtext_with_default(const jr::Value& value, std::string_view def)
{
    std::string storage;
    return qtext(text_with_default(value, def, storage));
}

// jr::text_or.
QString qtext_or(const jr::Value& value, std::string_view def)
{
    if (!jr::truthy(value)) {
        return qtext(def);
    }
    std::string storage;
    return qtext(text_with_default(value, def, storage));
}

std::int64_t int_with_default(const jr::Value& value, std::int64_t def)
{
    return jr::whole_number(value).value_or(def);
}

void add_flag(QString& flags, const QString& part)
{
    if (!flags.isEmpty()) {
        flags += FLAG_SEPARATOR;
    }
    flags += part;
}

template <typename Record>
bool handled_by_check(const Record& check, std::string_view status)
{
    const jr::Value handled = check[Field::handled];
    if (handled.kind != jr::Value::Kind::absent) {
        return jr::truthy(handled);
    }
    // Servers up to 1.0.18 send no `handled`.
    return is_alarming(status)
           && (truthy_of(check[Field::acknowledged]) || truthy_of(check[Field::dnd]));
}

template <typename Record>
std::string_view check_status(const Record& check, std::string& storage)
{
    return text_with_default(check[Field::status], "pending", storage);
}

template <typename Record>
QString rollup_flags_of(const Record& entry)
{
    QString flags;
    if (truthy_of(entry[Field::dnd])) {
        add_flag(flags, u"🔕 Stör ej"_s);
    } else if (truthy_of(entry[Field::has_dnd])) {
        add_flag(flags, u"🔕 Stör ej under"_s);
    }
    if (truthy_of(entry[Field::has_acked])) {
        add_flag(flags, u"✓ kvitterat under"_s);
    }
    return flags;
}

template <typename Record>
QString flag_text_of(const Record& check)
{
    QString flags;
    if (truthy_of(check[Field::acknowledged])) {
        const QString by = qtext_or(check[Field::acknowledged_by_name], "");
        add_flag(flags, by.isEmpty() ? u"✓ Sett"_s : QString(u"✓ Sett av "_s % by));
    }
    if (truthy_of(check[Field::dnd])) {
        add_flag(flags, u"🔕 Stör ej"_s);
    }
    if (const jr::Value reason = check[Field::suppressed_reason]; truthy_of(reason)) {
        add_flag(flags, u"🔕 "_s % qtext_or(reason, ""));
    }
    if (const jr::Value hard = check[Field::hard];
        hard.kind == jr::Value::Kind::boolean && !hard.boolean) {
        add_flag(flags,
                 u"försök "_s
                     % QString::number(int_with_default(check[Field::consecutive_failures], 0))
                     % u'/' % QString::number(int_with_default(check[Field::max_attempts], 1)));
    }
    return flags;
}

// The host's checks: its plugins, then its ports.
template <typename Record>
bool host_handled_of(const Record& host, const std::vector<Record>& plugins,
                     const std::vector<Record>& ports)
{
    const jr::Value handled = host[Field::handled];
    if (handled.kind != jr::Value::Kind::absent) {
        return jr::truthy(handled);
    }
    std::string storage;
    const std::string_view host_status = text_with_default(host[Field::status], "none", storage);
    if (!is_alarming(host_status)) {
        return false;
    }
    bool any_alarming = false;
    for (const std::vector<Record>* checks : {&plugins, &ports}) {
        for (const Record& check : *checks) {
            std::string check_storage;
            const std::string_view status = check_status(check, check_storage);
            if (!is_alarming(status)) {
                continue;
            }
            if (!handled_by_check(check, status)) {
                return false;
            }
            any_alarming = true;
        }
    }
    return any_alarming;
}

const QString SYNTHETIC_GROUP_NAME = u"Utan grupp"_s;
const QString OK_WORD = u"ok"_s;

// Status words are few: one shared text per word, so that a large tree holds each once.
class Words {
public:
    const QString& of(std::string_view word)
    {
        auto found = words_.find(word);
        if (found == words_.end()) {
            found = words_.emplace(std::string(word), qtext(word)).first;
        }
        return found->second;
    }

private:
    std::map<std::string, QString, std::less<>> words_;
};

// One pass over a payload: its indexes, the group rows made so far and the rows that wait
// to be attached at the root.
class TreeBuild {
public:
    using Tree = tree_payload::PackedTree;
    using Handle = Tree::Handle;
    using Record = Tree::Record;

    explicit TreeBuild(const Tree& payload) : payload_(payload) {}

    TreeRows run()
    {
        // Room for a made-up group per group and per host as well: a vector that grows copies
        // itself, and the copy of a large tree's rows is tens of megabytes held twice. Room
        // that no row takes is never touched, so it costs no memory.
        const std::size_t groups = payload_.size(List::groups);
        const std::size_t hosts = payload_.size(List::hosts);
        rows_.rows.reserve(2 * (groups + hosts) + payload_.size(List::plugins)
                           + payload_.size(List::ports));
        index();
        payload_.for_each(List::groups, [this](const Handle& group) {
            if (const Id id = id_of(Tree::record(group)[Field::id])) {
                group_item(id);
            }
        });
        payload_.for_each(List::hosts,
                          [this](const Handle& host) { add_host(Tree::record(host)); });
        aggregate_synthetic_groups();
        return std::move(rows_);
    }

private:
    struct GroupRow {
        int index;
        int depth; // 1 at the root
    };
    // The records by host, read again host by host: every record read at once would hold a
    // few hundred bytes per check until the build ends.
    using ByHost = std::unordered_map<std::int64_t, std::vector<Handle>>;

    void index()
    {
        payload_.for_each(List::groups, [this](const Handle& group) {
            if (const Id id = id_of(Tree::record(group)[Field::id])) {
                group_index_.insert_or_assign(*id, group); // a later record of the same id wins
            }
        });
        index_by_host(List::plugins, Field::plugin_id, plugins_by_host_);
        index_by_host(List::ports, Field::port_id, ports_by_host_);
    }

    // Records without both of their ids are left out.
    void index_by_host(List list, Field own_id, ByHost& by_host) const
    {
        payload_.for_each(list, [&](const Handle& handle) {
            const Record record = Tree::record(handle);
            const Id host_id = id_of(record[Field::host_id]);
            if (host_id && id_of(record[own_id])) {
                by_host[*host_id].push_back(handle);
            }
        });
    }

    const Handle* group_record(const Id& id) const
    {
        if (!id) {
            return nullptr;
        }
        const auto found = group_index_.find(*id);
        return found == group_index_.end() ? nullptr : &found->second;
    }

    // The parent named by a group record; nullopt for the top level: 0, null, absent, or a
    // value that is not a whole number.
    static Id parent_of(const Record& group)
    {
        const jr::Value parent = group[Field::parent_id];
        if (!truthy_of(parent)) {
            return std::nullopt;
        }
        return id_of(parent);
    }

    // Finds or makes the row of a group, with the rows of all its ancestors; returns its
    // index. The chain is walked upwards without recursion; a group met again while its own
    // chain is being made closes a cycle, and the group that led back to it hangs at the
    // root. So does a group that would lie deeper than MAX_GROUP_DEPTH.
    int group_item(const Id& group_id)
    {
        if (const auto made = group_rows_.find(group_id); made != group_rows_.end()) {
            return made->second.index;
        }

        std::vector<Id> chain;
        std::set<Id> in_chain;
        int parent = NO_PARENT;
        int parent_depth = 0;
        Id current = group_id;
        while (true) {
            chain.push_back(current);
            in_chain.insert(current);
            const Handle* record = group_record(current);
            if (record == nullptr) {
                break;
            }
            const Id parent_id = parent_of(Tree::record(*record));
            if (!parent_id || in_chain.contains(parent_id)) {
                break;
            }
            if (const auto made = group_rows_.find(parent_id); made != group_rows_.end()) {
                parent = made->second.index;
                parent_depth = made->second.depth;
                break;
            }
            current = parent_id;
        }

        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (parent_depth >= MAX_GROUP_DEPTH) {
                parent = NO_PARENT;
                parent_depth = 0;
            }
            const int made = attach(parent, make_group_row(*it));
            group_rows_.emplace(*it, GroupRow{made, parent_depth + 1});
            parent = made;
            ++parent_depth;
        }
        return parent;
    }

    TreeRow make_group_row(const Id& id)
    {
        TreeRow row;
        const Handle* handle = group_record(id);
        if (handle == nullptr) {
            synthetic_.push_back(id);
            row.name = SYNTHETIC_GROUP_NAME;
            row.status = words_.of("none");
        } else {
            const Record record = Tree::record(*handle);
            row.name = qtext_with_default(record[Field::name], "?");
            row.flags = rollup_flags_of(record);
            std::string storage;
            row.status = words_.of(text_with_default(record[Field::status], "none", storage));
        }
        row.set_target(Target{TargetKind::group, id, {}, {}, {}, row.name});
        return row;
    }

    // Appends a row as the last child of `parent` (or at the root) and returns its index.
    int attach(int parent, TreeRow row)
    {
        const int index = int(rows_.rows.size());
        std::vector<int>& siblings =
            parent == NO_PARENT ? rows_.top : rows_.rows[std::size_t(parent)].children;
        row.parent = parent;
        row.position = int(siblings.size());
        siblings.push_back(index);
        rows_.rows.push_back(std::move(row));
        return index;
    }

    static std::vector<Record> records_of(const ByHost& by_host, std::int64_t host_id)
    {
        std::vector<Record> records;
        if (const auto found = by_host.find(host_id); found != by_host.end()) {
            records.reserve(found->second.size());
            for (const Handle& handle : found->second) {
                records.push_back(Tree::record(handle));
            }
        }
        return records;
    }

    void add_host(const Record& host)
    {
        const Id host_id = id_of(host[Field::id]);
        if (!host_id) {
            return;
        }
        const int parent = group_item(id_of(host[Field::group_id]));

        const std::vector<Record> plugins = records_of(plugins_by_host_, *host_id);
        const std::vector<Record> ports = records_of(ports_by_host_, *host_id);

        const QString name = qtext_with_default(host[Field::name], "?");
        TreeRow row;
        row.name = name % "  ("_L1 % qtext_with_default(host[Field::address], "") % u')';
        row.flags = rollup_flags_of(host);
        row.handled = host_handled_of(host, plugins, ports);
        std::string storage;
        row.status = words_.of(text_with_default(host[Field::status], "none", storage));
        row.set_target(Target{TargetKind::host, {}, host_id, {}, {}, name});
        const int host_row = attach(parent, std::move(row));

        for (const Record& plugin : plugins) {
            const Id plugin_id = id_of(plugin[Field::plugin_id]);
            add_check(host_row, plugin, "plugin "_L1, Field::last_success_at,
                      Target{TargetKind::plugin, {}, host_id, plugin_id, {}, {}}, plugin_id);
        }
        for (const Record& port : ports) {
            const Id port_id = id_of(port[Field::port_id]);
            add_check(host_row, port, "port "_L1, Field::collected_at,
                      Target{TargetKind::port, {}, host_id, {}, port_id, {}}, port_id);
        }
    }

    // One check or switch port row under its host.
    void add_check(int host_row, const Record& check, QLatin1StringView unnamed_prefix,
                   Field last_ok_member, Target target, const Id& own_id)
    {
        std::string storage;
        const std::string_view status = check_status(check, storage);
        TreeRow row;
        row.handled = handled_by_check(check, status);
        row.status = words_.of(status);
        row.name = qtext_or(check[Field::name], "");
        if (row.name.isEmpty()) {
            row.name = unnamed_prefix % bytes(jr::id_text(own_id));
        }
        row.output = kept_text_or(check[Field::output_text]);
        row.last_ok = kept_text_or(check[last_ok_member]);
        row.flags = flag_text_of(check);
        target.name = row.name;
        row.set_target(target);
        attach(host_row, std::move(row));
    }

    // jr::text_or with an empty default, kept as a view: into the payload, or into a text made
    // here of another value (a number).
    std::string_view kept_text_or(const jr::Value& value)
    {
        if (!jr::truthy(value)) {
            return {};
        }
        if (value.kind == jr::Value::Kind::text) {
            return value.text;
        }
        std::string storage;
        if (!jr::text_of(value, storage)) {
            return {};
        }
        return rows_.made.emplace_back(std::move(storage));
    }

    // A made-up group shows the worst state among its direct children; a handled child
    // counts as "ok".
    void aggregate_synthetic_groups()
    {
        for (const Id& id : synthetic_) {
            TreeRow& group = rows_.rows[std::size_t(group_rows_.at(id).index)];
            QStringList words;
            words.reserve(qsizetype(group.children.size()));
            for (const int child : group.children) {
                const TreeRow& row = rows_.rows[std::size_t(child)];
                const QString& word = row.handled ? OK_WORD : row.status;
                if (!word.isEmpty()) {
                    words.append(word);
                }
            }
            group.status = aggregate_status(words);
        }
    }

    static constexpr int NO_PARENT = -1;

    const Tree& payload_;
    std::unordered_map<std::int64_t, Handle> group_index_;
    ByHost plugins_by_host_;
    ByHost ports_by_host_;
    std::map<Id, GroupRow> group_rows_;
    std::vector<Id> synthetic_;
    Words words_;
    TreeRows rows_;
};

} // namespace

namespace detail {

int status_priority(const QString& status)
{
    return tree_rank(status);
}

QString rollup_flags(const json& entry)
{
    return rollup_flags_of(tree_payload::JsonRecord(&entry));
}

QString flag_text(const json& check)
{
    return flag_text_of(tree_payload::JsonRecord(&check));
}

} // namespace detail

QString kind_text(TargetKind kind)
{
    switch (kind) {
    case TargetKind::group:
        return u"group"_s;
    case TargetKind::host:
        return u"host"_s;
    case TargetKind::plugin:
        return u"plugin"_s;
    case TargetKind::port:
        return u"port"_s;
    }
    return {};
}

QString aggregate_status(const QStringList& statuses)
{
    QString worst = u"none"_s;
    int worst_rank = tree_rank(worst);
    for (const QString& status : statuses) {
        const int rank = tree_rank(status);
        if (rank > worst_rank) {
            worst = status;
            worst_rank = rank;
        }
    }
    return worst;
}

bool check_handled(const json& check)
{
    const tree_payload::JsonRecord record(&check);
    std::string storage;
    return handled_by_check(record, check_status(record, storage));
}

bool host_handled(const json& host, const std::vector<const json*>& checks)
{
    std::vector<tree_payload::JsonRecord> records;
    records.reserve(checks.size());
    for (const json* check : checks) {
        records.emplace_back(check);
    }
    return host_handled_of(tree_payload::JsonRecord(&host), records, {});
}

TreeRows tree_rows(std::shared_ptr<const tree_payload::PackedTree> payload)
{
    TreeRows rows = TreeBuild(*payload).run();
    rows.source = std::move(payload);
    return rows;
}

namespace {

// Which of a Target's ids a row keeps in each of its two places, by kind.
using IdPlaces = std::array<Id Target::*, 2>;

IdPlaces id_places(TargetKind kind)
{
    switch (kind) {
    case TargetKind::group:
        return {&Target::group_id, nullptr};
    case TargetKind::host:
        return {&Target::host_id, nullptr};
    case TargetKind::plugin:
        return {&Target::host_id, &Target::plugin_id};
    case TargetKind::port:
        return {&Target::host_id, &Target::port_id};
    }
    return {nullptr, nullptr};
}

} // namespace

Target TreeRow::target_ids() const
{
    Target target;
    target.kind = kind_;
    const IdPlaces places = id_places(kind_);
    for (std::size_t at = 0; at < places.size(); ++at) {
        if (places[at] != nullptr && (known_ids_ & (1U << at)) != 0) {
            target.*places[at] = ids_[at];
        }
    }
    return target;
}

Target TreeRow::target() const
{
    Target target = target_ids();
    target.name = target_name_size_ < 0 ? name : name.first(target_name_size_);
    return target;
}

void TreeRow::set_target(const Target& target)
{
    kind_ = target.kind;
    known_ids_ = 0;
    const IdPlaces places = id_places(kind_);
    for (std::size_t at = 0; at < places.size(); ++at) {
        const Id id = places[at] != nullptr ? target.*places[at] : std::nullopt;
        ids_[at] = id.value_or(0);
        known_ids_ = std::uint8_t(known_ids_ | (id ? 1U << at : 0U));
    }
    Q_ASSERT(name.startsWith(target.name));
    target_name_size_ = target.name == name ? -1 : int(target.name.size());
}

QString TreeRow::key() const
{
    return target_key(target_ids());
}

QString target_key(const Target& target)
{
    // Put together in place and made a text once: views ask for many keys at a time.
    std::array<char, 64> text{};
    char* at = text.data();
    char* const end = text.data() + text.size();
    const auto put = [&](std::string_view part) { at = std::copy(part.begin(), part.end(), at); };
    const auto put_id = [&](const Id& id) {
        if (id) {
            at = std::to_chars(at, end, *id).ptr;
        } else {
            put(NULL_MARKER);
        }
    };
    switch (target.kind) {
    case TargetKind::group:
        put("g:");
        put_id(target.group_id);
        break;
    case TargetKind::host:
        put("h:");
        put_id(target.host_id);
        break;
    case TargetKind::plugin:
        put("p:");
        put_id(target.host_id);
        put(":");
        put_id(target.plugin_id);
        break;
    case TargetKind::port:
        put("sp:");
        put_id(target.port_id);
        break;
    }
    return QString::fromLatin1(text.data(), qsizetype(at - text.data()));
}

namespace {

// Whether `text` is the id as a key writes it.
bool is_id_text(QStringView text, const Id& id)
{
    std::array<char, 24> digits{};
    std::string_view written = NULL_MARKER;
    if (id) {
        const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), *id);
        written = std::string_view(digits.data(), std::size_t(end - digits.data()));
    }
    return text == QLatin1StringView(written.data(), qsizetype(written.size()));
}

} // namespace

bool TreeRow::has_key(QStringView key) const
{
    const Target target = target_ids();
    const auto after = [&key](QLatin1StringView prefix) -> std::optional<QStringView> {
        if (!key.startsWith(prefix)) {
            return std::nullopt;
        }
        return key.sliced(prefix.size());
    };
    switch (target.kind) {
    case TargetKind::group:
        if (const auto id = after("g:"_L1)) {
            return is_id_text(*id, target.group_id);
        }
        return false;
    case TargetKind::host:
        if (const auto id = after("h:"_L1)) {
            return is_id_text(*id, target.host_id);
        }
        return false;
    case TargetKind::plugin:
        if (const auto ids = after("p:"_L1)) {
            const qsizetype colon = ids->indexOf(u':');
            return colon >= 0 && is_id_text(ids->first(colon), target.host_id)
                   && is_id_text(ids->sliced(colon + 1), target.plugin_id);
        }
        return false;
    case TargetKind::port:
        if (const auto id = after("sp:"_L1)) {
            return is_id_text(*id, target.port_id);
        }
        return false;
    }
    return false;
}

bool TreeRow::same_cells(const TreeRow& other) const
{
    return name == other.name && status == other.status && output == other.output
           && last_ok == other.last_ok && flags == other.flags && handled == other.handled
           && kind_ == other.kind_ && known_ids_ == other.known_ids_ && ids_[0] == other.ids_[0]
           && ids_[1] == other.ids_[1] && target_name_size_ == other.target_name_size_;
}

const StatusLook& TreeLooks::of(const QString& status, bool handled)
{
    auto& looks = handled ? handled_ : plain_;
    auto found = looks.find(status);
    if (found == looks.end()) {
        found =
            looks
                .emplace(status, StatusLook{status.toUpper(), dot_icon(status, DOT_SIZE, handled),
                                            QBrush(status_color(status, handled))})
                .first;
    }
    return found->second;
}

namespace {

constexpr int COLUMN_COUNT = 5;
// Tells views that a change of ids is one of rows only: a header keeps its sections.
constexpr auto ROWS_ONLY = QAbstractItemModel::VerticalSortHint;

const TreeRows NO_TREE;

// Runs of neighbouring rows in `rows` (ascending, or descending with `step` -1), each as its
// first and last row in ascending order.
template <typename Rows, typename RowOf, typename Visit>
void for_each_run(const Rows& rows, RowOf row_of, int step, Visit visit)
{
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i + 1;
        while (j < rows.size() && row_of(rows[j]) == row_of(rows[j - 1]) + step) {
            ++j;
        }
        const int first = row_of(rows[i]);
        const int last = row_of(rows[j - 1]);
        visit(std::min(first, last), std::max(first, last));
        i = j;
    }
}

// Of a kept row's children's edit: the row among the kept ones (its final row less the rows
// inserted before it).
int among_kept(const TreeEdit& edit, int final_row)
{
    const auto before = std::lower_bound(
        edit.inserted.begin(), edit.inserted.end(), final_row,
        [](const std::pair<int, int>& inserted, int row) { return inserted.first < row; });
    return final_row - int(before - edit.inserted.begin());
}

} // namespace

TreeModel::TreeModel(QObject* parent) : QAbstractItemModel(parent), rows_(&NO_TREE) {}

const std::vector<int>& TreeModel::children(int id) const
{
    if (!overlay_.empty()) {
        if (const auto found = overlay_.find(id); found != overlay_.end()) {
            return found->second;
        }
    }
    return id == NO_ROW ? rows_->top : row(id).children;
}

int TreeModel::position(int id) const
{
    const TreeRow& at = row(id);
    if (!overlay_.empty()) {
        if (const auto found = overlay_.find(at.parent); found != overlay_.end()) {
            // The overlaid rows keep the order of the tree the ids are of.
            const std::vector<int>& siblings = found->second;
            const auto it = std::lower_bound(
                siblings.begin(), siblings.end(), at.position,
                [this](int sibling, int position) { return row(sibling).position < position; });
            return int(it - siblings.begin());
        }
    }
    return at.position;
}

QModelIndex TreeModel::index_of(int id, int column) const
{
    return id == NO_ROW ? QModelIndex() : createIndex(position(id), column, quintptr(id));
}

int TreeModel::renamed(int before) const
{
    if (renaming_ == nullptr) {
        return before;
    }
    return before >= 0 && std::size_t(before) < renaming_->size()
               ? (*renaming_)[std::size_t(before)]
               : -1;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT || parent.column() > 0) {
        return {};
    }
    const std::vector<int>& rows = children(id_of(parent));
    if (std::size_t(row) >= rows.size()) {
        return {};
    }
    return createIndex(row, column, quintptr(rows[std::size_t(row)]));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) {
        return {};
    }
    return index_of(parent_id(id_of(child)));
}

QModelIndex TreeModel::sibling(int row, int column, const QModelIndex& index) const
{
    if (!index.isValid() || column < 0 || column >= COLUMN_COUNT) {
        return {};
    }
    if (row == index.row()) {
        return createIndex(row, column, index.internalId());
    }
    const std::vector<int>& rows = children(parent_id(id_of(index)));
    if (row < 0 || std::size_t(row) >= rows.size()) {
        return {};
    }
    return createIndex(row, column, quintptr(rows[std::size_t(row)]));
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : int(children(id_of(parent)).size());
}

int TreeModel::columnCount(const QModelIndex& /*parent*/) const
{
    return COLUMN_COUNT;
}

bool TreeModel::hasChildren(const QModelIndex& parent) const
{
    return parent.column() <= 0 && !children(id_of(parent)).empty();
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    const TreeRow& at = row(id_of(index));
    const bool text = role == Qt::DisplayRole || role == Qt::EditRole;
    switch (index.column()) {
    case 0:
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return at.name;
        case Qt::DecorationRole:
            return looks_->of(at.status, at.handled).dot;
        case ROLE_KEY:
            return at.key();
        case ROLE_TARGET:
            return QVariant::fromValue(at.target());
        case ROLE_STATUS:
            return at.status;
        case ROLE_HANDLED:
            return at.handled;
        default:
            return {};
        }
    case 1:
        if (text) {
            return looks_->of(at.status, at.handled).upper;
        }
        if (role == Qt::ForegroundRole) {
            return looks_->of(at.status, at.handled).foreground;
        }
        return {};
    case 2:
        return text ? QVariant(cell_text(at.output)) : QVariant();
    case 3:
        return text ? QVariant(cell_text(at.last_ok)) : QVariant();
    case 4:
        return text ? QVariant(at.flags) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? ROW_FLAGS : Qt::NoItemFlags;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)
        && section >= 0 && section < tree::COLUMNS.size()) {
        return tree::COLUMNS[section];
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

bool TreeModel::show(const TreeUpdate& update)
{
    if (!shown_ || reset_next_) {
        reset_to(update.rows);
        return true;
    }
    if (update.base != shown_) {
        // Made against another tree than the one shown: work out the way from this one.
        apply(tree_update(shown_, update.rows));
        return false;
    }
    apply(update);
    return false;
}

void TreeModel::reset_to(std::shared_ptr<const TreeRows> rows)
{
    beginResetModel();
    shown_ = std::move(rows);
    rows_ = shown_ ? shown_.get() : &NO_TREE;
    overlay_.clear();
    reset_next_ = false;
    looks_ = std::make_unique<TreeLooks>();
    endResetModel();
}

void TreeModel::apply(const TreeUpdate& update)
{
    // The rows that go leave under the ids of the tree before; then every row takes its id
    // in the new tree (kept rows keep their places); then the rows that come arrive.
    remove_below(update.edit, NO_ROW);
    Overlay kept;
    collect_kept(update.edit, NO_ROW, *update.rows, kept);
    if (update.same_ids) {
        rows_ = update.rows.get();
        overlay_ = std::move(kept);
    } else {
        emit layoutAboutToBeChanged({}, ROWS_ONLY);
        const QModelIndexList before = persistentIndexList();
        renaming_ = &update.kept;
        rows_ = update.rows.get();
        overlay_ = std::move(kept);
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before) {
            after.append(index_of(renamed(id_of(index)), index.column()));
        }
        changePersistentIndexList(before, after);
        emit layoutChanged({}, ROWS_ONLY);
        renaming_ = nullptr;
    }
    shown_ = update.rows;
    insert_below(update.edit, NO_ROW);
    Q_ASSERT(overlay_.empty());
}

void TreeModel::remove_below(const TreeEdit& edit, int parent)
{
    if (!edit.removed.empty()) {
        std::vector<int> rows = children(parent);
        const QModelIndex at = index_of(parent);
        std::vector<int>& now = overlay_.insert_or_assign(parent, std::move(rows)).first->second;
        // Descending: each run leaves the rows before it where they are.
        for_each_run(
            edit.removed, [](int row) { return row; }, -1,
            [&](int first, int last) {
                beginRemoveRows(at, first, last);
                now.erase(now.begin() + first, now.begin() + last + 1);
                endRemoveRows();
            });
    }
    const std::vector<int>& now = children(parent);
    for (const TreeEdit::Below& below : edit.below) {
        remove_below(below.edit, now[std::size_t(among_kept(edit, below.row))]);
    }
}

void TreeModel::collect_kept(const TreeEdit& edit, int parent, const TreeRows& next, Overlay& kept)
{
    // Under the new tree's ids: the children of a parent that has rows to come, without them.
    const std::vector<int>& rows =
        parent == NO_ROW ? next.top : next.rows[std::size_t(parent)].children;
    if (!edit.inserted.empty()) {
        std::vector<int> without;
        without.reserve(rows.size() - edit.inserted.size());
        auto inserted = edit.inserted.begin();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (inserted != edit.inserted.end() && inserted->first == int(row)) {
                ++inserted;
            } else {
                without.push_back(rows[row]);
            }
        }
        kept.emplace(parent, std::move(without));
    }
    for (const TreeEdit::Below& below : edit.below) {
        collect_kept(below.edit, rows[std::size_t(below.row)], next, kept);
    }
}

void TreeModel::insert_below(const TreeEdit& edit, int parent)
{
    const std::vector<int>& rows = parent == NO_ROW ? rows_->top : row(parent).children;
    if (!edit.inserted.empty()) {
        const QModelIndex at = index_of(parent);
        std::vector<int>& now = overlay_.at(parent);
        for_each_run(
            edit.inserted, [](const std::pair<int, int>& inserted) { return inserted.first; }, 1,
            [&](int first, int last) {
                beginInsertRows(at, first, last);
                now.insert(now.begin() + first, rows.begin() + first, rows.begin() + last + 1);
                endInsertRows();
            });
        overlay_.erase(parent);
    }
    const QModelIndex at = index_of(parent);
    for_each_run(
        edit.changed, [](const std::pair<int, int>& changed) { return changed.first; }, 1,
        [&](int first, int last) {
            emit dataChanged(index(first, 0, at), index(last, COLUMN_COUNT - 1, at));
        });
    for (const TreeEdit::Below& below : edit.below) {
        insert_below(below.edit, rows[std::size_t(below.row)]);
    }
}

} // namespace korvel
