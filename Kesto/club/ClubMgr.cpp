#include "ClubMgr.h"

ClubMgr::ClubMgr(boost::asio::io_context& ios) : ios_(ios) {}

ClubMgr::~ClubMgr() {}

int ClubMgr::Init() { return 0; }

void ClubMgr::AutoJoinOfficialClub(int /*mid*/) {}

int ClubMgr::ChangClubMemberStateLogoutTime(int /*mid*/, int /*club_id*/) { return 0; }

void ClubMgr::OnDayReset() {}
