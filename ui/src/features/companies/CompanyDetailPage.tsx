import * as React from 'react';
import { Link } from 'react-router';
import { Building2, ExternalLink, User } from 'lucide-react';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui';
import { useCompany, useDeleteCompany } from '@/hooks/commands';
import type { Company } from '@/lib/types';
import { OutsideLink } from '../child-lists/cards';
import { LaterTab, OwnerDetailPage } from '../child-lists/OwnerPages';
import { web_link } from '../child-lists/rows';
import { CompanySheet, editCompanyState, newCompanyState } from './CompanySheet';

function Line({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-wrap gap-1">
      <span className="text-muted-foreground">{label}</span>
      {children}
    </div>
  );
}

function CompanyCards({ c }: { c: Company }) {
  return (
    <>
      <Card data-card="Details">
        <CardHeader className="pb-2">
          <CardTitle className="flex items-center gap-2 text-sm">
            <Building2 className="size-4 text-muted-foreground" />
            Details
          </CardTitle>
        </CardHeader>
        <CardContent className="space-y-2 text-sm">
          {c.domain ? <Line label="Domain:">{c.domain}</Line> : null}
          {c.website ? (
            <Line label="Website:">
              <OutsideLink kind="web" value={web_link(c.website)}>
                {c.website}
                <ExternalLink className="size-3 shrink-0" />
              </OutsideLink>
            </Line>
          ) : null}
          {c.size ? <Line label="Size:">{c.size}</Line> : null}
          {c.description ? (
            <div>
              <span className="text-muted-foreground">Description:</span>
              <p className="whitespace-pre-wrap">{c.description}</p>
            </div>
          ) : null}
        </CardContent>
      </Card>
      {c.manager_name ? (
        <Card data-card="Associated Contact">
          <CardHeader className="pb-2">
            <CardTitle className="flex items-center gap-2 text-sm">
              <User className="size-4 text-muted-foreground" />
              Associated Contact
            </CardTitle>
          </CardHeader>
          <CardContent className="text-sm">
            <Link
              className="text-primary underline-offset-4 hover:underline"
              to={`/contacts/${encodeURIComponent(c.manager_contact_id ?? '')}`}
            >
              {c.manager_name}
            </Link>
          </CardContent>
        </Card>
      ) : null}
    </>
  );
}

export function CompanyDetailPage() {
  return (
    <OwnerDetailPage
      owner="company"
      useRecord={useCompany}
      useDelete={useDeleteCompany}
      notFound="Company not found"
      title={(c) => c.name}
      subtitle={(c) => c.industry}
      tabs={() => [
        { value: 'deals', label: 'Deals', content: <LaterTab>Deals linked to this company will appear here</LaterTab> },
        { value: 'contacts', label: 'Contacts', content: <LaterTab>Contacts linked to this company will appear here</LaterTab> },
      ]}
      cards={(c) => <CompanyCards c={c} />}
      newState={newCompanyState}
      editState={editCompanyState}
      Sheet={CompanySheet}
    />
  );
}
