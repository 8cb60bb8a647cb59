// The description of what a store holds: entities with typed attributes (every attribute may
// be unset) and to-many relations, and the schema version with the migrations between
// versions. A schema is the program's own constant; its names become SQL identifiers and must
// be plain ([A-Za-z_][A-Za-z0-9_]*), which Context::open checks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace store {

class Object;

enum class AttributeType { Boolean, Integer, Double, String, Date };

struct Attribute {
    std::string name;
    AttributeType type;
};

// A to-many relation from its entity to the destination entity. Deleting an object deletes
// the objects it holds through a relation (cascade).
struct Relation {
    std::string name;
    std::string destination;  // entity name
};

struct Entity {
    std::string name;
    std::vector<Attribute> attributes;
    std::vector<Relation> relations;
    // Makes an empty object of the entity's class (a subclass of store::Object, or Object).
    std::function<std::shared_ptr<Object>()> make;

    const Attribute* attribute(std::string_view name) const;
    const Relation* relation(std::string_view name) const;
};

// Steps from one version to the next. Tables and columns the schema names but the file lacks
// are added before the steps run (the inferred part of a migration); the steps do what cannot
// be inferred (filling a new column, moving values). SQL of the program's own, never outside
// text.
struct Migration {
    int toVersion;
    std::vector<std::string> statements;
};

// Tables by name, each with the names of its columns.
using Layout = std::map<std::string, std::set<std::string>>;

// What files of the schema held at a version before the store marked the files it prepares
// (see kApplicationId in context.h): a file with no mark is taken for one of the schema's
// only when its version and its tables and columns are exactly these. Indexes do not count.
struct UnmarkedLayout {
    int version;
    Layout tables;
};

struct Schema {
    int version = 1;
    std::vector<const Entity*> entities;
    std::vector<Migration> migrations;
    // The layouts its files had before they were marked; none for a schema that came later.
    std::vector<UnmarkedLayout> unmarked;

    const Entity* entity(std::string_view name) const;
};

}  // namespace store
