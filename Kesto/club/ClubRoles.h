#pragma once
// A member's position in a club and the kinds of club, as club rows and club
// frames carry them. Positions are the schema's; the schema names no club
// kinds or news ids, so they are named here.
#include "club.pb.h"

// club_members.position
constexpr int kMember = pt_club::emPos_Common;
constexpr int kVicePresident = pt_club::emPos_VicePresident;  // in the official club: an agent
constexpr int kPresident = pt_club::emPos_President;
// Positions index the right tables: one entry per position.
constexpr int kPositions = pt_club::emMemberPositon_ARRAYSIZE;

// club.club_type
constexpr int kOrdinaryClub = 0;
constexpr int kOfficialClub = 1;

// club_news_template.new_id
constexpr int kRoomNews = 1;
constexpr int kClubNews = 2;
constexpr int kLeagueNews = 3;
