#include "core/tree_model.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QBrush>
#include <QIcon>
#include <QList>
#include <QStandardItem>
#include <QStringBuilder>
#include <QVariant>

#include "core/icons.h"
#include "core/tree_payload.h"

using namespace Qt::StringLiterals;

namespace korvel {

namespace {

struct StatusRank {
    QLatin1StringView word;
    int rank;
};

// Higher is worse. The tree puts "stale" above "critical".
constexpr std::array<StatusRank, 8> STATUS_PRIORITY{{
    {"stale"_L1, 6},
    {"critical"_L1, 5},
    {"warning"_L1, 4},
    {"unknown"_L1, 3},
    {"pending"_L1, 2},
    {"ok"_L1, 1},
    {"ignored"_L1, 0},
    {"none"_L1, -1},
}};
constexpr int UNRANKED = -1;

constexpr std::array<QLatin1StringView, 4> ALARMING{
    {"stale"_L1, "unknown"_L1, "warning"_L1, "critical"_L1}};

// Read-only cells; the other default abilities of a QStandardItem stay.
constexpr Qt::ItemFlags CELL_FLAGS =
    Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;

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

template <typename View>
int rank_of(View status)
{
    for (const StatusRank& row : STATUS_PRIORITY) {
        if (status == row.word) {
            return row.rank;
        }
    }
    return UNRANKED;
}

template <typename View>
bool alarming(View status)
{
    for (QLatin1StringView word : ALARMING) {
        if (status == word) {
            return true;
        }
    }
    return false;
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
    return alarming(QLatin1StringView(status.data(), qsizetype(status.size())))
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
    if (!alarming(QLatin1StringView(host_status.data(), qsizetype(host_status.size())))) {
        return false;
    }
    bool any_alarming = false;
    for (const std::vector<Record>* checks : {&plugins, &ports}) {
        for (const Record& check : *checks) {
            std::string check_storage;
            const std::string_view status = check_status(check, check_storage);
            if (!alarming(QLatin1StringView(status.data(), qsizetype(status.size())))) {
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

// QStandardItem keeps its flags as data under this role, and flags() reads them back
// through data().
constexpr int FLAGS_ROLE = Qt::UserRole - 1;

// Read-only cells that keep their few roles, the flags among them, in members. A plain
// QStandardItem keeps every role in a list of its own, allocated with the first role, and
// makes a list of the changed roles on each setData; a large estate has half a million cells.
class TextCell : public QStandardItem {
public:
    explicit TextCell(QString text, QBrush foreground = {})
        : text_(std::move(text)), foreground_(std::move(foreground))
    {}

    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return text_;
        case Qt::ForegroundRole:
            return foreground_.style() == Qt::NoBrush ? QVariant() : QVariant(foreground_);
        case FLAGS_ROLE:
            return int(flags_);
        default:
            return QStandardItem::data(role);
        }
    }

    void setData(const QVariant& value, int role) override
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            text_ = value.toString();
            break;
        case Qt::ForegroundRole:
            foreground_ = value.value<QBrush>();
            break;
        case FLAGS_ROLE:
            flags_ = Qt::ItemFlags(value.toInt());
            break;
        default:
            QStandardItem::setData(value, role);
            return;
        }
        emitDataChanged();
    }

    void multiData(QModelRoleDataSpan roles) const override
    {
        for (QModelRoleData& role : roles) {
            role.data() = data(role.role());
        }
    }

    int type() const override { return UserType; }
    QStandardItem* clone() const override { return new TextCell(*this); }

    // One change report at most, and none when nothing differs.
    void assign(const QString& text, const QBrush& foreground = {})
    {
        if (text_ == text && foreground_ == foreground) {
            return;
        }
        text_ = text;
        foreground_ = foreground;
        emitDataChanged();
    }

protected:
    TextCell(const TextCell&) = default;

    // For a subclass that changes its own members along with the text.
    bool assign_quietly(const QString& text)
    {
        if (text_ == text) {
            return false;
        }
        text_ = text;
        return true;
    }

private:
    QString text_;
    QBrush foreground_; // none: the view's own text colour
    Qt::ItemFlags flags_ = CELL_FLAGS;
};

// The first cell of a row: the name with the dot, and the row's data.
class NameCell final : public TextCell {
public:
    NameCell(QString name, QIcon dot, QString key, Target target, QString status, bool handled)
        : TextCell(std::move(name)), dot_(std::move(dot)), key_(std::move(key)),
          target_(std::move(target)), status_(std::move(status)), handled_(handled)
    {}

    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::DecorationRole:
            return dot_;
        case ROLE_KEY:
            return key_;
        case ROLE_TARGET:
            return QVariant::fromValue(target_);
        case ROLE_STATUS:
            return status_;
        case ROLE_HANDLED:
            return handled_;
        default:
            return TextCell::data(role);
        }
    }

    void setData(const QVariant& value, int role) override
    {
        switch (role) {
        case Qt::DecorationRole:
            dot_ = value.value<QIcon>();
            break;
        case ROLE_KEY:
            key_ = value.toString();
            break;
        case ROLE_TARGET:
            target_ = value.value<Target>();
            break;
        case ROLE_STATUS:
            status_ = value.toString();
            break;
        case ROLE_HANDLED:
            handled_ = value.toBool();
            break;
        default:
            TextCell::setData(value, role);
            return;
        }
        emitDataChanged();
    }

    QStandardItem* clone() const override { return new NameCell(*this); }

    void assign(const TreeRow& row, const QIcon& dot)
    {
        bool changed = assign_quietly(row.name);
        if (dot_.cacheKey() != dot.cacheKey()) {
            dot_ = dot;
            changed = true;
        }
        if (!(target_ == row.target)) {
            target_ = row.target;
            changed = true;
        }
        if (status_ != row.status || handled_ != row.handled) {
            status_ = row.status;
            handled_ = row.handled;
            changed = true;
        }
        if (changed) {
            emitDataChanged();
        }
    }

private:
    NameCell(const NameCell&) = default;

    QIcon dot_;
    QString key_;
    Target target_;
    QString status_;
    bool handled_;
};

const QString KIND_GROUP = u"group"_s;
const QString KIND_HOST = u"host"_s;
const QString KIND_PLUGIN = u"plugin"_s;
const QString KIND_PORT = u"port"_s;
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
// to be attached at the root. `Tree` is a decoded form (tree_payload).
template <typename Tree>
class TreeBuild {
public:
    using Handle = typename Tree::Handle;
    using Record = typename Tree::Record;

    explicit TreeBuild(const Tree& payload) : payload_(payload) {}

    TreeRows run()
    {
        rows_.rows.reserve(payload_.size(List::groups) + payload_.size(List::hosts)
                           + payload_.size(List::plugins) + payload_.size(List::ports));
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
    // Read once: a record of the fast form is a walk over its members.
    using ByHost = std::unordered_map<std::int64_t, std::vector<Record>>;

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
            Record record = Tree::record(handle);
            const Id host_id = id_of(record[Field::host_id]);
            if (host_id && id_of(record[own_id])) {
                by_host[*host_id].push_back(std::move(record));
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
        row.key = "g:"_L1 % bytes(jr::id_text(id));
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
        row.target = Target{KIND_GROUP, id, {}, {}, {}, row.name};
        return row;
    }

    // Appends a row as the last child of `parent` (or at the root) and returns its index.
    int attach(int parent, TreeRow row)
    {
        const int index = int(rows_.rows.size());
        rows_.rows.push_back(std::move(row));
        if (parent == NO_PARENT) {
            rows_.top.push_back(index);
        } else {
            rows_.rows[std::size_t(parent)].children.push_back(index);
        }
        return index;
    }

    const std::vector<Record>& records_of(const ByHost& by_host, std::int64_t host_id) const
    {
        const auto found = by_host.find(host_id);
        return found == by_host.end() ? no_records_ : found->second;
    }

    void add_host(const Record& host)
    {
        const Id host_id = id_of(host[Field::id]);
        if (!host_id) {
            return;
        }
        const int parent = group_item(id_of(host[Field::group_id]));

        const std::vector<Record>& plugins = records_of(plugins_by_host_, *host_id);
        const std::vector<Record>& ports = records_of(ports_by_host_, *host_id);

        const QString name = qtext_with_default(host[Field::name], "?");
        const QString host_key = bytes(jr::id_text(host_id));
        TreeRow row;
        row.name = name % "  ("_L1 % qtext_with_default(host[Field::address], "") % u')';
        row.flags = rollup_flags_of(host);
        row.key = "h:"_L1 % host_key;
        row.handled = host_handled_of(host, plugins, ports);
        std::string storage;
        row.status = words_.of(text_with_default(host[Field::status], "none", storage));
        row.target = Target{KIND_HOST, {}, host_id, {}, {}, name};
        const int host_row = attach(parent, std::move(row));

        for (const Record& plugin : plugins) {
            const Id plugin_id = id_of(plugin[Field::plugin_id]);
            add_check(host_row, plugin, "plugin "_L1, Field::last_success_at,
                      "p:"_L1 % host_key % u':' % bytes(jr::id_text(plugin_id)),
                      Target{KIND_PLUGIN, {}, host_id, plugin_id, {}, {}}, plugin_id);
        }
        for (const Record& port : ports) {
            const Id port_id = id_of(port[Field::port_id]);
            add_check(host_row, port, "port "_L1, Field::collected_at,
                      "sp:"_L1 % bytes(jr::id_text(port_id)),
                      Target{KIND_PORT, {}, host_id, {}, port_id, {}}, port_id);
        }
    }

    // One check or switch port row under its host.
    void add_check(int host_row, const Record& check, QLatin1StringView unnamed_prefix,
                   Field last_ok_member, QString key, Target target, const Id& own_id)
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
        row.output = qtext_or(check[Field::output_text], "");
        row.last_ok = qtext_or(check[last_ok_member], "");
        row.flags = flag_text_of(check);
        row.key = std::move(key);
        target.name = row.name;
        row.target = std::move(target);
        attach(host_row, std::move(row));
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
    const std::vector<Record> no_records_;
    std::map<Id, GroupRow> group_rows_;
    std::vector<Id> synthetic_;
    Words words_;
    TreeRows rows_;
};

// The five cells of a row in `cells`, whose room is reused from row to row.
void fill_cells(QList<QStandardItem*>& cells, const TreeRow& row, const StatusLook& look)
{
    cells.clear();
    cells.append(new NameCell(row.name, look.dot, row.key, row.target, row.status, row.handled));
    cells.append(new TextCell(look.upper, look.foreground));
    cells.append(new TextCell(row.output));
    cells.append(new TextCell(row.last_ok));
    cells.append(new TextCell(row.flags));
}

// The rows below `row`, appended under `parent` from the top down: each row is attached
// while it has no children yet. Attaching a row that has some walks all of them, so a tree
// built from the bottom up is walked once for every level above each row.
void add_children(QStandardItem& parent, const TreeRows& rows, const TreeRow& row, TreeLooks& looks,
                  QList<QStandardItem*>& cells)
{
    for (const int index : row.children) {
        const TreeRow& child = rows.rows[std::size_t(index)];
        fill_cells(cells, child, looks.of(child.status, child.handled));
        QStandardItem* first = cells.front();
        parent.appendRow(cells);
        add_children(*first, rows, child, looks, cells);
    }
}

} // namespace

namespace detail {

int status_priority(const QString& status)
{
    return rank_of(QStringView(status));
}

bool is_alarming(const QString& status)
{
    return alarming(QStringView(status));
}

QString rollup_flags(const json& entry)
{
    return rollup_flags_of(tree_payload::JsonTree::record(&entry));
}

QList<QStandardItem*> make_cells(const TreeRow& row, const StatusLook& look)
{
    QList<QStandardItem*> cells;
    fill_cells(cells, row, look);
    return cells;
}

QList<QStandardItem*> make_subtree(const TreeRows& rows, int index, TreeLooks& looks)
{
    const TreeRow& row = rows.rows[std::size_t(index)];
    QList<QStandardItem*> cells = make_cells(row, looks.of(row.status, row.handled));
    QList<QStandardItem*> buffer;
    buffer.reserve(qsizetype(tree::COLUMNS.size()));
    add_children(*cells.front(), rows, row, looks, buffer);
    return cells;
}

void update_cells(QStandardItem& parent, int row, const TreeRow& data, TreeLooks& looks)
{
    const StatusLook& look = looks.of(data.status, data.handled);
    static_cast<NameCell*>(parent.child(row, 0))->assign(data, look.dot);
    static_cast<TextCell*>(parent.child(row, 1))->assign(look.upper, look.foreground);
    static_cast<TextCell*>(parent.child(row, 2))->assign(data.output);
    static_cast<TextCell*>(parent.child(row, 3))->assign(data.last_ok);
    static_cast<TextCell*>(parent.child(row, 4))->assign(data.flags);
}

QString flag_text(const json& check)
{
    return flag_text_of(tree_payload::JsonTree::record(&check));
}

} // namespace detail

QString aggregate_status(const QStringList& statuses)
{
    QString worst = u"none"_s;
    int worst_rank = rank_of(QStringView(worst));
    for (const QString& status : statuses) {
        const int rank = rank_of(QStringView(status));
        if (rank > worst_rank) {
            worst = status;
            worst_rank = rank;
        }
    }
    return worst;
}

bool check_handled(const json& check)
{
    const tree_payload::JsonTree::Record record(&check);
    std::string storage;
    return handled_by_check(record, check_status(record, storage));
}

bool host_handled(const json& host, const std::vector<const json*>& checks)
{
    std::vector<tree_payload::JsonTree::Record> records;
    records.reserve(checks.size());
    for (const json* check : checks) {
        records.emplace_back(check);
    }
    return host_handled_of(tree_payload::JsonTree::Record(&host), records, {});
}

QStandardItemModel* build_tree_model(const json& payload, QStandardItemModel* model)
{
    if (model == nullptr) {
        model = new QStandardItemModel;
    }
    TreeLooks looks;
    fill_tree_model(tree_rows(payload), *model, looks);
    return model;
}

TreeRows tree_rows(const json& payload)
{
    const tree_payload::JsonTree tree(payload);
    return TreeBuild(tree).run();
}

TreeRows tree_rows_fast(const FastJson& payload)
{
    const tree_payload::FastTree tree(payload);
    return TreeBuild(tree).run();
}

void fill_tree_model(const TreeRows& rows, QStandardItemModel& model, TreeLooks& looks)
{
    model.clear();
    model.setHorizontalHeaderLabels(tree::COLUMNS);
    // Every row is built detached: the model, and whatever watches it, sees only the
    // top-level insertions.
    for (const int top : rows.top) {
        model.appendRow(detail::make_subtree(rows, top, looks));
    }
}

bool TreeRow::same_cells(const TreeRow& other) const
{
    return key == other.key && name == other.name && status == other.status
           && output == other.output && last_ok == other.last_ok && flags == other.flags
           && handled == other.handled && target == other.target;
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

} // namespace korvel
