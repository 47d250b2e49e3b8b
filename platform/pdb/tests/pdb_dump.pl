#!/usr/bin/perl
# Prints a Palm database file as an independent reader (Palm::PDB) sees it,
# one field per line, so our own codecs can be checked against it.
#   pdb_dump.pl FILE
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my $file = shift or die "usage: $0 FILE\n";
# Palm::Raw takes every record database; take every resource database too.
Palm::PDB::RegisterPRCHandlers("Palm::Raw", [ "", "" ]);
my $pdb = Palm::PDB->new;
$pdb->Load($file);

my %dbbits = (ResDB => 0x0001, ReadOnly => 0x0002, AppInfoDirty => 0x0004,
              Backup => 0x0008, OKToInstallNewer => 0x0010,
              ResetAfterInstall => 0x0020, CopyPrevention => 0x0040,
              Stream => 0x0080, Hidden => 0x0100, LaunchableData => 0x0200,
              Recyclable => 0x0400, Bundle => 0x0800, Open => 0x8000);
my $attrs = 0;
for my $k (keys %dbbits) { $attrs |= $dbbits{$k} if $pdb->{attributes}{$k}; }

sub hex_of { return unpack("H*", defined $_[0] ? $_[0] : ""); }
# Palm::PDB hands dates back as Unix seconds; add the 1904 offset again.
sub palm_of { return $_[0] + 2082844800; }

printf "name=%s\n", $pdb->{name};
printf "name_hex=%s\n", hex_of($pdb->{name});
printf "type=%s\n", $pdb->{type};
printf "creator=%s\n", $pdb->{creator};
printf "attributes=0x%04x\n", $attrs;
printf "version=%d\n", $pdb->{version};
printf "ctime=%u\n", palm_of($pdb->{ctime});
printf "mtime=%u\n", palm_of($pdb->{mtime});
printf "baktime=%u\n", palm_of($pdb->{baktime});
printf "modnum=%u\n", $pdb->{modnum};
printf "seed=%u\n", $pdb->{uniqueIDseed};
printf "appinfo=%s\n", hex_of($pdb->{appinfo});
printf "sort=%s\n", hex_of($pdb->{sort});

if ($pdb->{attributes}{ResDB}) {
  my @res = @{$pdb->{resources} || []};
  printf "count=%d\n", scalar @res;
  my $i = 0;
  for my $r (@res) {
    printf "resource %d type=%s id=%d len=%d data=%s\n",
      $i++, $r->{type}, $r->{id}, length($r->{data}), hex_of($r->{data});
  }
} else {
  my @recs = @{$pdb->{records} || []};
  printf "count=%d\n", scalar @recs;
  my $i = 0;
  for my $r (@recs) {
    my $a = 0;
    $a |= 0x80 if $r->{attributes}{Delete};
    $a |= 0x40 if $r->{attributes}{Dirty};
    $a |= 0x20 if $r->{attributes}{Busy};
    $a |= 0x10 if $r->{attributes}{Secret};
    $a |= 0x08 if $r->{attributes}{archive};
    $a |= ($r->{category} & 0x0f) if defined $r->{category};
    printf "record %d attr=0x%02x id=%d len=%d data=%s\n",
      $i++, $a, $r->{id}, length($r->{data}), hex_of($r->{data});
  }
}
