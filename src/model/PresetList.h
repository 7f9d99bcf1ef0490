// The list form of presets: an array of preset dictionaries, as the settings and the
// bundle's preset lists store them.
#pragma once

#include "PlistValue.h"

#include <QList>
#include <QVariantList>

#include <memory>

namespace presetlist {

// An element that is no dictionary has no keys to read: its preset stays at its initial
// values (an empty dictionary, so the loader never falls back to the user defaults).
template <class Model, class Load>
QList<std::shared_ptr<Model>> modelsFromDicts(const QVariant& dictList, Load load)
{
    QList<std::shared_ptr<Model>> models;
    if (plist::kindOf(dictList) != plist::Kind::Array)
        return models;
    const QVariantList list = dictList.toList();
    models.reserve(list.size());
    for (const QVariant& element : list) {
        const QVariantMap dict = plist::kindOf(element) == plist::Kind::Dict ? element.toMap() : QVariantMap();
        models.append(load(&dict));
    }
    return models;
}

// A missing preset has nothing to save and is left out.
template <class Model, class Save>
QVariantList dictsFromModels(const QList<std::shared_ptr<Model>>& models, Save save)
{
    QVariantList list;
    list.reserve(models.size());
    for (const auto& model : models) {
        if (!model)
            continue;
        QVariantMap dict;
        save(*model, &dict);
        list.append(dict);
    }
    return list;
}

}  // namespace presetlist
