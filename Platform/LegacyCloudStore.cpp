/*
 * Answers from constants alone: neither coroutine awaits anything, and the default page, with
 * moreComing false and no token, ends paging after one fetch.
 */
#include "LegacyCloudStore.h"

namespace Platform {

namespace {

class EmptyLegacyCloudStore final : public LegacyCloudStore {
public:
    QCoro::Task<QString> identify() override { co_return QStringLiteral("local"); }
    QCoro::Task<LegacyCloudChangePage> fetchChanges(QString, std::optional<QByteArray>) override
    {
        co_return LegacyCloudChangePage{};
    }
};

}  // namespace

std::shared_ptr<LegacyCloudStore> makeLegacyCloudStore() { return std::make_shared<EmptyLegacyCloudStore>(); }

}  // namespace Platform
