/*
 * Keeps the single shared instance in a function-local static, so it starts out null and is ready
 * on first use.
 */
#include "KTProductData.h"

namespace {

std::shared_ptr<KTProductData>& sharedProductData()
{
    static std::shared_ptr<KTProductData> instance;
    return instance;
}

}  // namespace

std::shared_ptr<KTProductData> KTProductData::sharedInstance()
{
    return sharedProductData();
}

void KTProductData::setSharedInstance(std::shared_ptr<KTProductData> instance)
{
    sharedProductData() = std::move(instance);
}
