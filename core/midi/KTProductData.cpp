#include "KTProductData.h"

namespace {

std::shared_ptr<KTProductData>& sharedSlot()
{
    static std::shared_ptr<KTProductData> instance;
    return instance;
}

}  // namespace

std::shared_ptr<KTProductData> KTProductData::sharedInstance()
{
    return sharedSlot();
}

void KTProductData::setSharedInstance(std::shared_ptr<KTProductData> instance)
{
    sharedSlot() = std::move(instance);
}
