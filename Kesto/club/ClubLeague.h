#pragma once
// One league: a group of clubs founded by the creator of one club, with its
// member clubs and the pending applications of clubs that want to join. Both
// are read from MySQL at most once per record.
#include <bitset>
#include <cstdint>
#include <map>
#include <set>
#include <string>

class ClubLeague {
public:
    struct apply_t {
        int32_t club_id = 0;
        int32_t mid = 0;         // the applying club's creator at the time
        int64_t apply_time = 0;  // Unix seconds
    };

    // Loads the member clubs when the league already has an id.
    void Init(int league_id, const std::string& name, int creater_mid, int creater_clubid, bool league_perm);
    // With the member clubs already read (the start-up load reads them with
    // the clubs): they count as loaded.
    void Init(int league_id, const std::string& name, int creater_mid, int creater_clubid, bool league_perm,
              std::set<int> clubs);

    // 0, or -7 when no row changed. The insert stores the new id.
    int Insert_DB();
    int Delete_DB() const;

    void LoadClubs();
    void LoadApplys();

    int AddApply(int club_id, int mid, int64_t apply_time);
    int RemoveApply(int club_id);
    void RemoveApplyList(int club_id) { applys_.erase(club_id); }
    const apply_t* GetApplyByClubID(int club_id) const;
    int UpdateApplyState(int status, int club_id) const;
    // The flag follows only a changed row.
    bool SetLeagueRoomPerm(bool perm);
    // In memory only, after the row was written.
    void KeepLeagueRoomPerm(bool perm) { league_room_perm_ = perm; }

    const std::set<int>& GetClubs() const { return clubs_; }
    void AddClubID(int club_id) { clubs_.insert(club_id); }
    void RemoveClubID(int club_id) { clubs_.erase(club_id); }
    const std::map<int, apply_t>& GetApplys() const { return applys_; }
    int GetLeagueID() const { return league_id_; }
    const std::string& GetName() const { return name_; }
    int GetCreaterMid() const { return creater_mid_; }
    int GetCreaterClubID() const { return creater_clubid_; }
    bool GetLeagueRoomPerm() const { return league_room_perm_; }
    int64_t GetLastApplyTime() const { return last_apply_time_; }
    bool ClubsLoaded() const { return locaded_[kClubsLoaded]; }
    bool ApplysLoaded() const { return locaded_[kApplysLoaded]; }

private:
    static const size_t kClubsLoaded = 0;
    static const size_t kApplysLoaded = 1;

    std::string name_;
    std::set<int> clubs_;
    std::map<int, apply_t> applys_;
    int64_t last_apply_time_ = 0;  // the latest pending one loaded or added
    int32_t league_id_ = 0;
    int32_t creater_mid_ = 0;
    int32_t creater_clubid_ = 0;
    bool league_room_perm_ = false;
    std::bitset<2> locaded_;
};
